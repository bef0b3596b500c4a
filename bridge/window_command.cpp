#include "bridge/window_command.h"

#include <optional>
#include <utility>

namespace kelvora::bridge {

base::Result<std::string> selected_label(const Invocation& invocation, std::string_view own) {
  auto label = KELVORA_TRY(optional_arg<std::optional<std::string>>(invocation, "label"));
  if (!label || !*label || (*label)->empty()) return std::string(own);
  return std::move(**label);
}

void answer_on_main_thread(const ServiceContext* context, CommandResponder responder,
                           MainThreadWork work) {
  platform::Application* app = context != nullptr ? context->application() : nullptr;
  if (app == nullptr) return responder.reject(platform::MainThread::kLoopEnded);
  // The application outlives every task its main thread runs.
  // Answered with the loop-ended error when the main thread drops the work unrun: the
  // page must not wait forever.
  app->main_thread().invoke_or_drop(
      std::move(responder),
      [app, work = std::move(work)](CommandResponder answering) mutable {
        auto answer = work(*app);
        if (answer) {
          answering.resolve(*answer);
        } else {
          answering.reject(answer.error().message);
        }
      },
      [](CommandResponder& unanswered) { unanswered.reject(platform::MainThread::kLoopEnded); });
}

std::string runtime_error(const base::Error& error) { return "runtime error: " + error.message; }

std::string not_available(std::string_view service, std::string_view command) {
  return "the " + std::string(service) + " command `" + std::string(command) +
         "` is not available to pages of this application";
}

base::Result<void> AppContextService::initialise(ServiceContext& context,
                                                 const base::json::Value& /*settings*/) {
  context_ = &context;
  return {};
}

}  // namespace kelvora::bridge
