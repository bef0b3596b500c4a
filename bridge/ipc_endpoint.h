#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "base/task_pool.h"
#include "bridge/router.h"
#include "bridge/web_view_directory.h"
#include "platform/main_thread.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

// Connects the platform's scheme handlers and message channel to the router: each
// command is read, admitted, has its body read only when admitted, and runs.
class IpcEndpoint {
 public:
  // With `tasks` and `main_thread` (which may give none before the loop runs), large
  // bodies and messages are decoded on the pool, so that the main thread goes on
  // meanwhile; without, everything is decoded where it arrives.
  IpcEndpoint(const Router& router, WebViewDirectory& web_views, base::TaskPool* tasks = nullptr,
              std::function<platform::MainThread*()> main_thread = nullptr);

  // The `ipc` scheme.
  void handle_ipc(platform::SchemeRequest request,
                  std::unique_ptr<platform::SchemeResponder> responder);
  // The `bridge` asset scheme.
  void handle_asset(const platform::SchemeRequest& request, platform::SchemeResponder& responder);
  // A message posted to the "ipc" channel.
  void handle_message(const platform::ScriptMessage& message);

  // A body or message text from this size on is decoded off the main thread.
  static constexpr std::size_t kLargeText = std::size_t{64} << 10;

 private:
  using Decode = std::move_only_function<base::Result<CommandRequest>()>;
  // Answers a command whose decoding failed.
  using DecodeFailed = std::move_only_function<void(CommandResponder&, const base::Error&)>;

  // Decodes an admitted command and runs it. A large one is decoded on the pool; the
  // commands that arrive meanwhile wait behind it, so commands still run in the
  // order they arrived.
  void decode_and_run(Admission admission, Decode decode, bool large, WebViewRef web_view,
                      CommandResponder responder, DecodeFailed failed);
  // Runs a decoded command, or answers the failure to decode it.
  void run_decoded(Admission admission, base::Result<CommandRequest> request, WebViewRef web_view,
                   CommandResponder responder, DecodeFailed& failed) const;

  const Router& router_;
  WebViewDirectory& web_views_;
  std::unique_ptr<base::TaskSequence> decodes_;
  std::function<platform::MainThread*()> main_thread_;
  std::size_t decoding_ = 0;  // main thread: decodes on the pool not yet run
};

}  // namespace kelvora::bridge
