/*
 * Keeps the services in a vector and searches it by name; `find` gives null for an unknown one.
 */
#include "bridge/service_registry.h"

#include <algorithm>
#include <utility>

namespace kelvora::bridge {

void ServiceRegistry::add(std::unique_ptr<Service> service) {
  // Erasing destroys the earlier service, which ends the pointers `find` returned for it.
  std::erase_if(services_, [&](const auto& s) { return s->name() == service->name(); });
  services_.push_back(std::move(service));
}

Service* ServiceRegistry::find(std::string_view name) const noexcept {
  auto it = std::find_if(services_.begin(), services_.end(),
                         [&](const auto& s) { return s->name() == name; });
  return it == services_.end() ? nullptr : it->get();
}

}  // namespace kelvora::bridge
