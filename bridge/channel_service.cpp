/*
 * Answers the page's fetch of a cached channel value: the data id comes from a request header, and
 * the value is taken out of the hub's cache, so a second fetch of it finds nothing.
 */
#include "bridge/channel_service.h"

#include "bridge/http_header.h"

namespace kelvora::bridge {

ChannelService::ChannelService() : Service(std::string(kChannelService)) {}

base::Result<void> ChannelService::initialise(ServiceContext& context,
                                              const base::json::Value& /*settings*/) {
  // Sharing the hub keeps its cache alive while this service holds it; until this has run, a fetch
  // with a valid id is answered `data not found`.
  channels_ = context.channels().shared_from_this();
  return {};
}

bool ChannelService::handle(Invocation& invocation) {
  if (invocation.command() != kChannelFetch) return false;
  const std::string* header = find_header(invocation.request.headers, kChannelIdHeader);
  const std::optional<std::uint32_t> id =
      header != nullptr && is_visible_text(*header) ? parse_decimal_u32(*header) : std::nullopt;
  if (!id) {
    invocation.responder.reject("missing channel id header");
    return true;
  }
  // Only the web view the value was sent to may collect it.
  std::optional<CommandResponse> body;
  if (channels_) body = channels_->cache().take(*id, invocation.web_view.web_view_label);
  if (!body) {
    invocation.responder.reject("data not found");
    return true;
  }
  invocation.responder.respond(std::move(*body));
  return true;
}

}  // namespace kelvora::bridge
