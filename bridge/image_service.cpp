/*
 * Lets a page make images from raw RGBA pixels and refer to them later by number. `create` puts
 * the image into the calling web view's resource table and answers with its id. The commands that
 * read an image back go through `addressed`, which looks in the table of the web view that calls.
 */
#include "bridge/image_service.h"

#include <optional>

#include "bridge/geometry_json.h"
#include "bridge/page_image.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;

}  // namespace

std::span<const Command<ImageService>> ImageService::commands() noexcept {
  using F = ImageService;
  // Static storage, since the returned span points into this table.
  static constexpr Command<F> kTable[] = {
      // `new` takes its pixels as bytes when the page sent a byte array.
      {"new", &F::create, Execution::kTaskPool, "rgba"},
      {"from_bytes", &F::decode},
      {"from_path", &F::decode},
      {"rgba", &F::rgba},
      {"size", &F::size},
  };
  return kTable;
}

// Fails before looking at any argument, so both commands mapped here give the same text whatever
// the page sent.
base::Result<void> ImageService::decode(Invocation& /*invocation*/) const {
  return base::fail(std::string(kNoImageDecoding));
}

base::Result<void> ImageService::create(Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  auto table = context->resources().web_view(invocation.web_view.web_view_label);
  // Read in place: a copy of a 512 x 512 image's array is a million values. The
  // transport usually hands the array over as bytes instead (byte_argument).
  std::optional<Bytes>& bytes = invocation.request.byte_argument;
  const Value* payload = invocation.request.json_body();
  const Value* rgba = payload != nullptr ? payload->find("rgba") : nullptr;
  // Pixels already taken out as bytes are missing from the JSON, so an absent member alone is no
  // error.
  if (rgba == nullptr && !bytes) {
    auto missing = arg<Value>(invocation, "rgba");  // the argument error's own text
    return base::fail(missing ? "missing `rgba`" : missing.error().message);
  }
  auto width = KELVORA_TRY(arg<std::uint32_t>(invocation, "width"));
  auto height = KELVORA_TRY(arg<std::uint32_t>(invocation, "height"));
  // The byte form wins and is moved out of the request, so its pixels cannot be read from there
  // again.
  auto image = KELVORA_TRY(bytes ? image_from_rgba(std::move(*bytes), width, height, *table)
                                 : image_from_rgba(*rgba, width, height, *table));
  auto rid = KELVORA_TRY(table->add(std::make_shared<ImageResource>(std::move(image))));
  invocation.responder.resolve(Value(rid));
  return {};
}

// The shared pointer keeps the image alive for the caller even if the table lets go of it
// meanwhile.
base::Result<std::shared_ptr<ImageResource>> ImageService::addressed(
    const Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  auto table = context->resources().web_view(invocation.web_view.web_view_label);
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  auto image = table->find_as<ImageResource>(rid);
  if (!image) return base::fail(invalid_resource_id(rid));
  return image;
}

base::Result<void> ImageService::rgba(Invocation& invocation) const {
  auto image = KELVORA_TRY(addressed(invocation));
  invocation.responder.respond(rgba_answer(*image->image()));
  return {};
}

base::Result<void> ImageService::size(Invocation& invocation) const {
  auto image = KELVORA_TRY(addressed(invocation));
  invocation.responder.resolve(size_json({image->image()->width, image->image()->height}));
  return {};
}

}  // namespace kelvora::bridge
