/*
 * Releases an object a page holds: the rid argument is closed on behalf of the calling web view,
 * and null is resolved last, so a failed step returns its error without resolving.
 */
#include "bridge/resources_service.h"

namespace kelvora::bridge {

std::span<const Command<ResourcesService>> ResourcesService::commands() noexcept {
  static constexpr Command<ResourcesService> kTable[] = {{"close", &ResourcesService::close}};
  return kTable;
}

base::Result<void> ResourcesService::close(Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  KELVORA_TRY(context->resources().close(invocation.web_view, rid));
  invocation.responder.resolve(base::json::Value(nullptr));
  return {};
}

}  // namespace kelvora::bridge
