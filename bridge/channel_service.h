#pragma once

#include <memory>

#include "bridge/channel.h"
#include "bridge/service.h"

namespace kelvora::bridge {

// The service `__BRIDGE_CHANNEL__`: its one command `fetch` hands the page a value
// that was too large for a delivery script, once. It reads no arguments, only the
// data id in the request header `Bridge-Channel-Id`.
class ChannelService final : public Service {
 public:
  ChannelService();
  base::Result<void> initialise(ServiceContext& context,
                                const base::json::Value& settings) override;
  bool handle(Invocation& invocation) override;

 private:
  std::shared_ptr<ChannelHub> channels_;
};

}  // namespace kelvora::bridge
