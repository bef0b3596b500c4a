#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "bridge/invocation.h"
#include "bridge/service.h"
#include "bridge/service_context.h"
#include "platform/application.h"

namespace kelvora::bridge {

// How the `window` and `webview` services run a command: pick the window or web view it
// is about, do the window-system work on the main thread and answer from there, so
// that no worker of the task pool ever waits for the main thread.

// The label a command is about: its "label" argument, or `own` (the caller's) when
// the argument is absent, null or empty.
base::Result<std::string> selected_label(const Invocation& invocation, std::string_view own);

// A command's work on the main thread: its answer, or its error in the words the page
// gets.
using MainThreadWork =
    std::move_only_function<base::Result<base::json::Value>(platform::Application& app)>;

// Hands `work` to the main thread and answers with its result there. Without an
// application (the event loop has ended) the answer is the loop-ended error at once;
// so it is when the main thread drops the work unrun.
void answer_on_main_thread(const ServiceContext* context, CommandResponder responder,
                           MainThreadWork work);

// A failure the window system reported, as pages get it.
std::string runtime_error(const base::Error& error);

// The answer to a command a service knows but does not carry out for pages.
std::string not_available(std::string_view service, std::string_view command);

// The base of the services whose commands need the application's context (web
// views, resource tables, the main thread): it keeps the context handed over once
// while the application is built.
class AppContextService : public Service {
 public:
  base::Result<void> initialise(ServiceContext& context, const base::json::Value& settings) final;

 protected:
  explicit AppContextService(std::string name) : Service(std::move(name)) {}
  // Null until the application's context is handed over.
  const ServiceContext* context() const noexcept { return context_; }
  // The context, or the loop-ended error once there is none to work in.
  base::Result<const ServiceContext*> running_context() const {
    if (context_ == nullptr) return base::fail(std::string(platform::MainThread::kLoopEnded));
    return context_;
  }

 private:
  const ServiceContext* context_ = nullptr;
};

}  // namespace kelvora::bridge
