/*
 * Closes an object under the id a page passes as `rid` and answers null; an ended main loop, a bad
 * argument or a failed close rejects instead and stops there.
 */
#include "bridge/resources_family.h"

namespace kelvora::bridge {

void ResourcesFamily::run(Invocation& invocation) const {
  if (context() == nullptr) return invocation.responder.reject(platform::MainThread::kLoopEnded);
  auto rid = arg<std::uint32_t>(invocation, "rid");
  if (!rid) return invocation.responder.reject(rid.error().message);
  auto closed = context()->resources().close(invocation.webview, *rid);
  if (!closed) return invocation.responder.reject(closed.error().message);
  invocation.responder.resolve(base::json::Value(nullptr));
}

}  // namespace kelvora::bridge
