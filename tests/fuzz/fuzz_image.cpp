// Images a page hands over: the `image` service's entry points and the options of a
// status-bar icon, a few commands in a row. Every command is answered once and a
// refusal says why. `new` takes exactly the pixel arrays whose length is four bytes a
// pixel of a size within the bounds (a side, the pixel count), and no other; a bound
// refused names the number sent and the bound; nothing the size claims is allocated
// before the array was found to match it; an image accepted reads back the same and
// becomes a status-area pixmap within its bounds. Encoded images (`from_bytes`,
// `from_path`) are always refused with the same text. A status-bar icon is added with
// texts and an image within their bounds, or not at all.
//
// Input: one command per line, the line's first byte picks the command and the rest
// is its JSON payload. Objects get the resource ids 1, 2, 3, ... in the order made.
#include <sanitizer/allocator_interface.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.h"
#include "bridge/image_service.h"
#include "bridge/page_image.h"
#include "bridge/page_menus.h"
#include "platform/status_icon_pixmap.h"
#include "tests/fuzz/page_objects.h"

namespace {

using namespace kelvora;
using base::json::Value;
using fuzzing::require;

// The largest single allocation while `watching` is set.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void on_malloc(const volatile void* /*pointer*/, std::size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
void on_free(const volatile void* /*pointer*/) {}

enum class Command : std::uint8_t {
  kNew,
  kFromBytes,
  kFromPath,
  kRgba,
  kSize,
  kTrayNew,
  kTraySetIcon,
  kTraySetText,
};
constexpr std::size_t kCommandCount = 8;

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  return count;
}

std::optional<std::uint32_t> as_u32(const Value* value) {
  if (value == nullptr || value->kind() != base::json::Kind::kUnsigned ||
      value->as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value->as_unsigned());
}

// Whether `rgba`, `width` and `height` make an image, reckoned apart from the service.
bool makes_image(const Value* rgba, std::optional<std::uint32_t> width,
                 std::optional<std::uint32_t> height) {
  if (rgba == nullptr || !rgba->is_array() || !width || !height) return false;
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  if (*width > bridge::kMaxImageSide || *height > bridge::kMaxImageSide) return false;
  if (pixels > bridge::kMaxImagePixels || rgba->as_array().size() != pixels * 4) return false;
  for (const Value& byte : rgba->as_array()) {
    if (byte.kind() != base::json::Kind::kUnsigned || byte.as_unsigned() > 255) return false;
  }
  return true;
}

void check_image(const platform::OwnedImage& image) {
  require(image.width <= bridge::kMaxImageSide && image.height <= bridge::kMaxImageSide);
  require(std::uint64_t{image.width} * image.height <= bridge::kMaxImagePixels);
  require(image.rgba.size() == std::size_t{image.width} * image.height * 4);
  for (const bool template_image : {false, true}) {
    const platform::ArgbPixmap pixmap = platform::status_icon_pixmap(image, template_image);
    if (image.width == 0 || image.height == 0) {
      require(pixmap.width == 0 && pixmap.height == 0 && pixmap.argb.empty());
      continue;
    }
    require(pixmap.width >= 1 && pixmap.height >= 1);
    require(pixmap.width <= static_cast<std::int32_t>(platform::kStatusIconMaxSide));
    require(pixmap.height <= static_cast<std::int32_t>(platform::kStatusIconMaxSide));
    require(pixmap.argb.size() ==
            static_cast<std::size_t>(pixmap.width) * static_cast<std::size_t>(pixmap.height) * 4);
  }
}

void new_image(fuzzing::PageObjects& page, const Value& payload, std::size_t line_size) {
  const Value* rgba = payload.find("rgba");
  const auto width = as_u32(payload.find("width"));
  const auto height = as_u32(payload.find("height"));
  largest = 0;
  watching = true;
  const fuzzing::Answer answer = page.call(page.image, "new", payload);
  watching = false;
  // Nothing larger than what the page sent, give or take the bookkeeping.
  require(largest.load() <= 65536 + 4 * line_size);
  require(answer.ok == makes_image(rgba, width, height));
  if (!answer.ok) {
    if (width && height && (*width > bridge::kMaxImageSide || *height > bridge::kMaxImageSide) &&
        answer.text.find("a side may be at most") != std::string::npos) {
      require(answer.text.find(std::to_string(*width) + "x" + std::to_string(*height)) !=
              std::string::npos);
      require(answer.text.find(std::to_string(bridge::kMaxImageSide)) != std::string::npos);
    }
    if (answer.text.find("pixels, the limit is") != std::string::npos) {
      require(width && height);
      require(answer.text.find(std::to_string(std::uint64_t{*width} * *height)) !=
              std::string::npos);
      fuzzing::check_limit_text(answer.text);
    }
    return;
  }
  const auto rid = as_u32(&answer.value);
  require(rid.has_value());
  auto kept = page.table()->find_as<bridge::ImageResource>(*rid);
  require(kept != nullptr);
  const platform::OwnedImage& image = *kept->image();
  require(image.width == *width && image.height == *height);
  check_image(image);
  // The pixels come back as they were sent.
  Value ref = Value::object();
  ref.set("rid", *rid);
  const fuzzing::Answer bytes = page.call(page.image, "rgba", ref);
  require(bytes.ok && bytes.value == *rgba);
}

void check_tray(const platform::StatusIconSpec& spec) {
  require(characters(spec.id) <= bridge::kMaxMenuText);
  require(characters(spec.title) <= bridge::kMaxMenuText);
  require(characters(spec.tooltip) <= bridge::kMaxMenuText);
  if (spec.image) check_image(*spec.image);
}

void run_line(fuzzing::PageObjects& page, std::string_view line) {
  if (line.empty()) return;
  const auto command = static_cast<Command>(static_cast<unsigned char>(line[0]) % kCommandCount);
  auto payload = base::json::parse(line.substr(1));
  if (!payload) return;
  switch (command) {
    case Command::kNew:
      return new_image(page, *payload, line.size());
    case Command::kFromBytes:
    case Command::kFromPath: {
      const fuzzing::Answer answer = page.call(
          page.image, command == Command::kFromBytes ? "from_bytes" : "from_path", *payload);
      require(!answer.ok && answer.text == bridge::kNoImageDecoding);
      return;
    }
    case Command::kRgba:
    case Command::kSize: {
      const fuzzing::Answer answer =
          page.call(page.image, command == Command::kRgba ? "rgba" : "size", *payload);
      if (!answer.ok || command == Command::kRgba) return;
      const Value* w = answer.value.find("width");
      const Value* h = answer.value.find("height");
      require(w != nullptr && h != nullptr);
      require(w->as_unsigned() <= bridge::kMaxImageSide &&
              h->as_unsigned() <= bridge::kMaxImageSide);
      return;
    }
    case Command::kTrayNew:
    case Command::kTraySetIcon:
    case Command::kTraySetText: {
      const std::size_t icons = page.app.tray.icons.size();
      const std::size_t kept = page.context.resources().application().size();
      const std::string name = command == Command::kTrayNew       ? "new"
                               : command == Command::kTraySetIcon ? "set_icon"
                                                                  : "set_tooltip";
      const fuzzing::Answer answer = page.call(page.tray, name, *payload);
      if (command == Command::kTrayNew) {
        require(page.app.tray.icons.size() == icons + (answer.ok ? 1 : 0));
        require(page.context.resources().application().size() == kept + (answer.ok ? 1 : 0));
        require(page.app.tray.icons.size() <= bridge::kMaxPageTrayIcons);
      }
      if (!answer.ok) fuzzing::check_limit_text(answer.text);
      for (const auto& [id, icon] : page.app.tray.icons) check_tray(icon.spec);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::PageObjects page;
  page.reset();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::for_each_line(input, 16, [&](std::string_view line) { run_line(page, line); });
  return 0;
}
