#include "bridge/image_family.h"

#include <algorithm>
#include <array>
#include <optional>

#include "bridge/geometry_json.h"
#include "bridge/page_image.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;

constexpr std::array<std::string_view, 5> kCommands = {"new", "from_bytes", "from_path", "rgba",
                                                       "size"};

}  // namespace

bool ImageFamily::carries_out(std::string_view command) const {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

// An empty view means that the command has no argument to be read as bytes.
std::string_view ImageFamily::byte_argument(std::string_view command) const {
  return command == "new" ? "rgba" : std::string_view();
}

void ImageFamily::run(Invocation& invocation) const {
  const std::string& command = invocation.command();
  CommandResponder& responder = invocation.responder;
  if (command == "from_bytes" || command == "from_path") {
    return responder.reject(std::string(kNoImageDecoding));
  }
  if (context() == nullptr) return responder.reject(platform::MainThread::kLoopEnded);
  auto table = context()->resources().webview(invocation.webview.webview_label);

  if (command == "new") {
    // Read in place: a copy of a 512 x 512 image's array is a million values. The
    // transport usually hands the array over as bytes instead (byte_argument).
    std::optional<Bytes>& bytes = invocation.request.byte_argument;
    const Value* payload = invocation.request.json_body();
    const Value* rgba = payload != nullptr ? payload->find("rgba") : nullptr;
    if (rgba == nullptr && !bytes) {
      auto missing = arg<Value>(invocation, "rgba");  // the argument error's own text
      return responder.reject(missing ? "missing `rgba`" : missing.error().message);
    }
    auto width = arg<std::uint32_t>(invocation, "width");
    if (!width) return responder.reject(width.error().message);
    auto height = arg<std::uint32_t>(invocation, "height");
    if (!height) return responder.reject(height.error().message);
    auto image = bytes ? image_from_rgba(std::move(*bytes), *width, *height, *table)
                       : image_from_rgba(*rgba, *width, *height, *table);
    if (!image) return responder.reject(image.error().message);
    auto rid = table->add(std::make_shared<ImageResource>(std::move(*image)));
    if (!rid) return responder.reject(rid.error().message);
    return responder.resolve(Value(*rid));
  }

  auto rid = arg<std::uint32_t>(invocation, "rid");
  if (!rid) return responder.reject(rid.error().message);
  auto image = table->find_as<ImageResource>(*rid);
  if (!image) return responder.reject(invalid_resource_id(*rid));
  if (command == "rgba") return responder.respond(rgba_answer(*image->image()));
  responder.resolve(size_json({image->image()->width, image->image()->height}));
}

}  // namespace kelvora::bridge
