#pragma once

#include "bridge/event_hub.h"
#include "bridge/service.h"

namespace kelvora::bridge {

// The `event` service: pages listen for, unlisten, emit and emit to targets. Its
// commands run where they arrive, on the main thread; `listen` answers once its script
// has run, `emit` once its scripts are handed over.
class EventFamily final : public Service {
 public:
  EventFamily() : Service("event") {}

  std::optional<std::string> page_script() const override;
  Execution execution(std::string_view command) const override;
  base::Result<void> initialise(ServiceContext& context,
                                const base::json::Value& settings) override;
  bool handle(Invocation& invocation) override;

 private:
  void listen(Invocation& invocation);
  void unlisten(Invocation& invocation);
  void emit(Invocation& invocation, bool with_target);

  EventHub* events_ = nullptr;
  WebViewDirectory* webviews_ = nullptr;
};

}  // namespace kelvora::bridge
