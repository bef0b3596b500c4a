#pragma once

#include <span>

#include "bridge/command_table.h"
#include "bridge/event_hub.h"
#include "bridge/service.h"

namespace kelvora::bridge {

// The `event` service: pages listen for, unlisten, emit and emit to targets. Its
// commands run where they arrive, on the main thread; `listen` answers once its script
// has run, `emit` once its scripts are handed over.
class EventService final : public TableService<EventService, Service> {
 public:
  EventService() : TableService("event") {}

  static std::span<const Command<EventService>> commands() noexcept;

  std::optional<std::string> page_script() const override;
  base::Result<void> initialise(ServiceContext& context,
                                const base::json::Value& settings) override;

 private:
  using Done = base::Result<void>;
  Done listen(Invocation& invocation) const;
  Done unlisten(Invocation& invocation) const;
  Done emit(Invocation& invocation) const;
  Done emit_to(Invocation& invocation) const;
  Done emit_with(Invocation& invocation, const EventFilter& filter) const;
  base::Result<EventHub*> hub(const Invocation& invocation) const;

  EventHub* events_ = nullptr;
  WebViewDirectory* web_views_ = nullptr;
};

}  // namespace kelvora::bridge
