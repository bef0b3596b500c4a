#include "src/desktop_services.h"

#include <memory>
#include <string>

namespace kelvora::shell {
namespace {

class NamedService final : public bridge::Service {
 public:
  explicit NamedService(std::string name) : Service(std::move(name)) {}
};

}  // namespace

void register_desktop_services(bridge::ServiceRegistry& registry) {
  for (const char* name : {"global-shortcut", "notification", "deep-link"}) {
    registry.add(std::make_unique<NamedService>(name));
  }
}

}  // namespace kelvora::shell
