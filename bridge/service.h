#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "bridge/invocation.h"
#include "bridge/service_context.h"

namespace kelvora::bridge {

// Where a command runs: to its end on the thread that routed it (the main thread),
// answering before routing returns, or as a task on the shell's task pool, for
// commands that do slow or waiting work and answer later from a worker thread.
enum class Execution : std::uint8_t { kInline, kTaskPool };

// A named group of page commands: a built-in service (bridge/) or a desktop
// service (services/).
class Service {
 public:
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const noexcept { return name_; }

  // Script placed into every page at document start, for services that have one.
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
  // Takes a command addressed to this service (its bare name in
  // `invocation.command()`). Returns false, leaving the responder alone, when the
  // service does not know the command.
  virtual bool handle(Invocation& invocation);
  // Where `command` runs; names the service does not know run inline, so that their
  // refusal comes at once. Called on the main thread.
  virtual Execution execution(std::string_view /*command*/) const { return Execution::kInline; }
  // The top-level argument of `command` that may come as a long array of byte values,
  // which the transport then reads straight into CommandRequest::byte_argument; empty
  // for none. Called on the main thread.
  virtual std::string_view byte_argument(std::string_view /*command*/) const { return {}; }

  // Called once while the application is built, before any page loads, with the
  // context the service keeps for its commands and its settings block (null when
  // the configuration has none). An error ends start-up.
  virtual base::Result<void> initialise(ServiceContext& context, const base::json::Value& settings);

 protected:
  // The names `core` and `bridge` are the bridge's own: building a service with
  // either is a programming error and ends the process.
  explicit Service(std::string name);

 private:
  std::string name_;
};

bool is_reserved_service_name(std::string_view name) noexcept;

}  // namespace kelvora::bridge
