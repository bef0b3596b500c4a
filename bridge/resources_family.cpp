/*
 * Lets a page release an object by id: close needs a running context and a numeric rid, closes
 * that id for the calling web view and resolves null only once that succeeded.
 */
#include "bridge/resources_family.h"

namespace kelvora::bridge {

std::span<const Command<ResourcesFamily>> ResourcesFamily::commands() noexcept {
  static constexpr Command<ResourcesFamily> kTable[] = {{"close", &ResourcesFamily::close}};
  return kTable;
}

base::Result<void> ResourcesFamily::close(Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  KELVORA_TRY(context->resources().close(invocation.webview, rid));
  invocation.responder.resolve(base::json::Value(nullptr));
  return {};
}

}  // namespace kelvora::bridge
