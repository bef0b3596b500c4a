#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "bridge/service.h"

namespace kelvora::bridge {

// The registered services in registration order; names are unique.
class ServiceRegistry {
 public:
  // Registering a name that is already present drops the earlier service and
  // appends the new one at the end.
  void add(std::unique_ptr<Service> service);

  Service* find(std::string_view name) const noexcept;
  std::size_t size() const noexcept { return services_.size(); }
  const std::vector<std::unique_ptr<Service>>& services() const noexcept { return services_; }

 private:
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace kelvora::bridge
