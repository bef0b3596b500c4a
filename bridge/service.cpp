/*
 * Gives services their defaults: `handle` knows no command and `initialise` succeeds without
 * reading the settings, so a service overrides what it needs. The constructor refuses reserved
 * names.
 */
#include "bridge/service.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kelvora::bridge {

bool is_reserved_service_name(std::string_view name) noexcept {
  return name == "core" || name == "bridge";
}

Service::Service(std::string name) : name_(std::move(name)) {
  // Tests the member, since the parameter has been moved from.
  if (is_reserved_service_name(name_)) {
    (void)std::fprintf(stderr, "valid plugin: the service name `%s` is reserved\n", name_.c_str());
    std::abort();
  }
}

bool Service::handle(Invocation& /*invocation*/) { return false; }

base::Result<void> Service::initialise(ServiceContext& /*context*/,
                                       const base::json::Value& /*settings*/) {
  return {};
}

}  // namespace kelvora::bridge
