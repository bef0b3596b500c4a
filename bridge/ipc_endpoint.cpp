/*
 * Carries commands from scheme requests and posted messages to the router. Both paths find the web
 * view, read just enough to ask for admission, and only then take the rest of the body or text.
 * They meet in `decode_and_run`, which decodes in place or on the task pool and then runs the
 * command. The counter `decoding_` ties the commands together: while it is above zero, later ones
 * queue too, which keeps them in order.
 */
#include "bridge/ipc_endpoint.h"

#include "bridge/asset_scheme.h"
#include "bridge/ipc_scheme.h"
#include "bridge/posted_message.h"

namespace kelvora::bridge {

namespace {

// Shared ownership lets the decode-failure callback in `handle_ipc` hold the same platform
// responder, and keeps it alive for a command that answers later.
CommandResponder scheme_responder(std::shared_ptr<platform::SchemeResponder> responder) {
  return CommandResponder([responder = std::move(responder)](CommandResponse response) {
    responder->respond(ipc_command_response(std::move(response)));
  });
}

void reject(CommandResponder& responder, const base::Error& error) {
  responder.reject(error.message);
}

}  // namespace

IpcEndpoint::IpcEndpoint(const Router& router, WebViewDirectory& web_views, base::TaskPool* tasks,
                         std::function<platform::MainThread*()> main_thread)
    : router_(router),
      web_views_(web_views),
      decodes_(tasks != nullptr ? std::make_unique<base::TaskSequence>(*tasks) : nullptr),
      main_thread_(std::move(main_thread)) {}

void IpcEndpoint::decode_and_run(Admission admission, Decode decode, bool large,
                                 WebViewRef web_view, CommandResponder responder,
                                 DecodeFailed failed) {
  // Asked for on every call, because there may be no main thread to return to until the loop runs.
  platform::MainThread* main = main_thread_ ? main_thread_() : nullptr;
  // A small command is decoded here only when nothing is pending. For example, a 100 KiB body
  // raises `decoding_` to 1, so a 1 KiB command arriving next takes the queue as well instead of
  // overtaking it.
  if (decodes_ == nullptr || main == nullptr || (!large && decoding_ == 0)) {
    run_decoded(std::move(admission), decode(), std::move(web_view), std::move(responder), failed);
    return;
  }
  ++decoding_;
  // The task keeps `this` and `main` as plain pointers, so both must still exist when it runs.
  decodes_->submit([this, main, admission = std::move(admission), decode = std::move(decode),
                    web_view = std::move(web_view), responder = std::move(responder),
                    failed = std::move(failed)]() mutable {
    auto request = decode();
    decode = nullptr;  // what it held (the text or body) is not needed any more
    main->invoke([this, admission = std::move(admission), request = std::move(request),
                  web_view = std::move(web_view), responder = std::move(responder),
                  failed = std::move(failed)]() mutable {
      // Lowered on the main thread, where it was raised, so it needs no lock. Lowering it on the
      // pool as soon as decoding ended would let a new small command run before this one.
      --decoding_;
      run_decoded(std::move(admission), std::move(request), std::move(web_view),
                  std::move(responder), failed);
    });
  });
}

// Exactly one side takes over the answer: `failed` when decoding gave an error, otherwise the
// router.
void IpcEndpoint::run_decoded(Admission admission, base::Result<CommandRequest> request,
                              WebViewRef web_view, CommandResponder responder,
                              DecodeFailed& failed) const {
  if (!request) {
    failed(responder, request.error());
    return;
  }
  router_.run(std::move(admission), std::move(*request), std::move(web_view), std::move(responder));
}

void IpcEndpoint::handle_ipc(platform::SchemeRequest request,
                             std::unique_ptr<platform::SchemeResponder> responder) {
  // Answered before the web view or any command header is looked at, because a browser's preflight
  // request does not carry the values of the custom headers.
  if (request.method == "OPTIONS") {
    responder->respond(ipc_options_response());
    return;
  }
  if (request.method != "POST") {
    responder->respond(ipc_method_not_allowed_response());
    return;
  }
  auto web_view = web_views_.find(request.web_view_label);
  if (!web_view) {
    responder->respond(ipc_error_response("failed to acquire webview reference"));
    return;
  }
  auto headers = parse_ipc_headers(request);
  if (!headers) {
    responder->respond(ipc_error_response(headers.error()));
    return;
  }
  // Decided from the headers and URL alone, so the body of a refused command is never read.
  auto admission =
      router_.admit({headers->command, headers->invoke_key, headers->origin, *web_view});
  if (!admission) {
    // A wrong key gets no answer at all; a refused command gets its refusal.
    if (!admission.error().wrong_key) {
      responder->respond(ipc_command_response(CommandResponse::failure(admission.error().message)));
    }
    return;
  }
  // Checked after admission, so a refused command gets its refusal rather than a content type
  // error, and before the body is read, so an unsupported type costs no read.
  auto is_json = ipc_body_is_json(*headers);
  if (!is_json) {
    responder->respond(ipc_error_response(is_json.error().message));
    return;
  }
  Bytes body;
  // The start of the body is read here; a body longer than that is read on in the
  // decoding step, off the main thread.
  platform::SchemeRequest::BodyPart rest;
  if (admission->reads_body && request.open_body) {
    rest = request.open_body();
    auto start = rest(kLargeText, body);
    if (!start) {
      responder->respond(ipc_error_response(start.error().message));
      return;
    }
    // A start shorter than 64 KiB means the body has ended. With 10,000 bytes `rest` is dropped
    // and the command counts as small; with exactly 65,536 bytes it is kept, even if nothing more
    // follows.
    if (body.size() < kLargeText) rest = nullptr;
  } else if (admission->reads_body && request.read_body) {
    auto read = request.read_body();
    if (!read) {
      responder->respond(ipc_error_response(read.error().message));
      return;
    }
    body = std::move(*read);
  }
  // A command that does not read its body leaves `body` empty and so counts as small. It decodes
  // to an empty object for JSON and to empty bytes otherwise.
  const bool large = body.size() >= kLargeText;
  // Owns the headers and body it works on, because it may run on a pool thread after this method
  // has returned.
  Decode decode = [headers = std::move(*headers), request_headers = std::move(request.headers),
                   is_json = *is_json, body = std::move(body), rest = std::move(rest),
                   byte_argument =
                       admission->byte_argument]() mutable -> base::Result<CommandRequest> {
    if (rest) {
      // Adds everything that remains to the start already in `body`.
      auto more = rest(SIZE_MAX, body);
      rest = nullptr;
      if (!more) return std::unexpected(std::move(more.error()));
    }
    std::optional<Bytes> byte_bytes;
    auto decoded =
        KELVORA_TRY(decode_ipc_body(is_json, std::move(body), byte_argument, &byte_bytes));
    return CommandRequest{
        std::move(headers.command),    headers.callback,     headers.error,
        std::move(headers.origin),     std::move(decoded),   std::move(request_headers),
        std::move(headers.invoke_key), std::move(byte_bytes)};
  };
  // A body that cannot be read or decoded gets the 500 answer with its text, as a
  // request the headers already fail.
  std::shared_ptr<platform::SchemeResponder> shared(std::move(responder));
  // Decoding failures bypass the command responder, which would answer with status 200, and go
  // straight to the shared platform responder.
  decode_and_run(std::move(*admission), std::move(decode), large, std::move(*web_view),
                 scheme_responder(shared), [shared](CommandResponder&, const base::Error& error) {
                   shared->respond(ipc_error_response(error.message));
                 });
}

void IpcEndpoint::handle_asset(const platform::SchemeRequest& request,
                               platform::SchemeResponder& responder) {
  responder.respond(asset_response(request.url, web_views_.page_url(request.web_view_label)));
}

namespace {

// How much of a message's start and end is read to admit it: the three leading
// members and the key member, with room for a long command name.
constexpr std::size_t kHeadUnits = 4096;
constexpr std::size_t kTailUnits = 1024;

}  // namespace

void IpcEndpoint::handle_message(const platform::ScriptMessage& message) {
  // Until the ids are read there is no callback to answer, so a message that fails one of these
  // first checks is dropped silently.
  if (!message.length || !message.read) return;
  auto frame_url = base::Url::parse(message.frame_url);
  if (!frame_url) return;
  auto web_view = web_views_.find(message.web_view_label);
  if (!web_view) return;
  const std::size_t length = *message.length;
  const bool whole = length <= kHeadUnits;
  // A message of up to 4096 units is read whole here, and `head` then serves for the ids, the key
  // and the decoding without a second read.
  std::string head = message.read(0, whole ? length : kHeadUnits);
  auto ids = read_posted_head(head);
  if (!ids) {
    // Without its ids the message cannot be answered.
    web_views_.evaluate(message.web_view_label,
                        "console.error(" + base::json::quote(ids.error().message) + ")");
    return;
  }
  // Holds the label, not the web view, so the script goes through the directory when the answer is
  // made.
  CommandResponder responder([web_views = &web_views_, label = message.web_view_label,
                              callback = ids->callback,
                              error = ids->error](const CommandResponse& response) {
    web_views->evaluate(label, fallback_answer_script(response, callback, error));
  });
  // Cannot wrap below zero: a message not read whole is longer than 4096 units, more than the
  // tail's 1024. A length of 5000 starts the tail at 3976.
  const std::string tail = whole ? std::string() : message.read(length - kTailUnits, kTailUnits);
  // The key is a view into `head` or `tail`, so neither may be changed or moved from until `admit`
  // has returned.
  const std::optional<std::string_view> key = read_posted_key(whole ? head : tail);
  if (!key) {
    responder.reject("missing field `__BRIDGE_INVOKE_KEY__`");
    return;
  }
  // The key and the page's origin decide, as a request's headers do on the scheme,
  // before any more of the text is read.
  auto admission = router_.admit({ids->cmd, *key, *frame_url, *web_view});
  if (!admission) {
    if (!admission.error().wrong_key) responder.reject(admission.error().message);
    return;
  }
  // The limit depends on the admitted command, and is applied before the full text is copied out
  // of the message.
  const std::size_t limit = admission->reads_body ? kMaxPostedMessage : kMaxBodilessMessage;
  if (length > limit) {
    responder.reject("the command message is too large: " + std::to_string(length) +
                     " characters, at most " + std::to_string(limit) + " are taken");
    return;
  }
  std::string text = whole ? std::move(head) : message.read(0, length);
  const bool large = text.size() >= kLargeText;
  Decode decode = [text = std::move(text), url = std::move(*frame_url),
                   byte_argument = admission->byte_argument]() mutable {
    auto request = parse_posted_message(text, url, byte_argument);
    // Lets go of the text early: when decoding happens in place, this closure lives until the
    // command has been run.
    text = std::string();
    return request;
  };
  // Here a decoding failure is an ordinary rejection, delivered by script through the message's
  // error id.
  decode_and_run(std::move(*admission), std::move(decode), large, std::move(*web_view),
                 std::move(responder), reject);
}

}  // namespace kelvora::bridge
