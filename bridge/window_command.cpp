#include "bridge/window_command.h"

#include <optional>
#include <utility>

namespace kelvora::bridge {

namespace {

// Answers the command with the loop-ended error when it is destroyed unanswered:
// the main thread drops work it will never run, and the page must not wait forever.
class PendingAnswer {
 public:
  explicit PendingAnswer(CommandResponder responder) : responder_(std::move(responder)) {}
  PendingAnswer(PendingAnswer&&) noexcept = default;
  PendingAnswer& operator=(PendingAnswer&&) = delete;
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  // A moved-from or answered responder ignores this.
  ~PendingAnswer() { responder_.reject(platform::MainThread::kLoopEnded); }

  CommandResponder& responder() noexcept { return responder_; }

 private:
  CommandResponder responder_;
};

}  // namespace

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
  app->main_thread().invoke(
      [app, work = std::move(work), pending = PendingAnswer(std::move(responder))]() mutable {
        auto answer = work(*app);
        if (answer) {
          pending.responder().resolve(*answer);
        } else {
          pending.responder().reject(answer.error().message);
        }
      });
}

std::string runtime_error(const base::Error& error) { return "runtime error: " + error.message; }

std::string not_available(std::string_view family, std::string_view command) {
  return "the " + std::string(family) + " command `" + std::string(command) +
         "` is not available to pages of this application";
}

base::Result<void> WindowSystemFamily::initialise(ServiceContext& context,
                                                  const base::json::Value& /*settings*/) {
  context_ = &context;
  return {};
}

}  // namespace kelvora::bridge
