// Window descriptions: the configured windows and the options a page sends to open
// one, read from JSON text and from an already parsed value. Both readings must
// agree; what is accepted keeps every bound and names each key once; any one key
// left out still reads; and a size or position put out of its bounds is refused
// with a text that names the key, the number and the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/url.h"
#include "platform/window_spec.h"

namespace {

using namespace kelvora;
using base::json::Value;
using platform::WindowSpec;

void require(bool condition) {
  if (!condition) std::abort();
}

// Each accepted key and the field it fills: a field's name starts a group, its
// aliases (written with '-' or '_') follow it.
const std::map<std::string, std::size_t, std::less<>>& key_fields() {
  static const auto table = [] {
    std::map<std::string, std::size_t, std::less<>> out;
    std::size_t field = 0;
    bool first = true;
    for (std::string_view key : platform::window_spec_keys()) {
      const bool alias = key.find_first_of("-_") != std::string_view::npos;
      if (!alias && !first) ++field;
      first = false;
      out.emplace(std::string(key), field);
    }
    return out;
  }();
  return table;
}

bool within(double n, double low, double high) { return n >= low && n <= high; }
bool size_ok(const std::optional<double>& n) {
  return !n || within(*n, platform::kMinWindowSize, platform::kMaxWindowSize);
}
bool position_ok(const std::optional<double>& n) {
  return !n || within(*n, platform::kMinWindowPosition, platform::kMaxWindowPosition);
}

void check_bounds(const WindowSpec& spec) {
  require(size_ok(spec.width) && size_ok(spec.height));
  require(size_ok(spec.min_width) && size_ok(spec.max_width));
  require(size_ok(spec.min_height) && size_ok(spec.max_height));
  require(!spec.min_width || !spec.max_width || *spec.min_width <= *spec.max_width);
  require(!spec.min_height || !spec.max_height || *spec.min_height <= *spec.max_height);
  require(position_ok(spec.x) && position_ok(spec.y));
  if (spec.traffic_light_position) {
    require(position_ok(spec.traffic_light_position->x));
    require(position_ok(spec.traffic_light_position->y));
  }
  if (spec.prevent_overflow) {
    if (const auto* margin = std::get_if<platform::OverflowMargin>(&*spec.prevent_overflow)) {
      require(margin->width <= platform::kMaxWindowSize);
      require(margin->height <= platform::kMaxWindowSize);
    }
  }
  if (spec.window_effects && spec.window_effects->radius) {
    require(within(*spec.window_effects->radius, 0, platform::kMaxWindowSize));
  }
  if (spec.proxy_url) {
    auto url = base::Url::parse(*spec.proxy_url);
    require(url.has_value() && !url->hostname().empty());
    const std::string_view scheme = url->scheme();
    require(scheme == "http" || scheme == "https" || scheme == "socks" || scheme == "socks4" ||
            scheme == "socks4a" || scheme == "socks5");
  }
}

// `object` with `key` (which has no alias) set to `number`.
Value with_number(const Value& object, std::string_view key, double number) {
  Value out = object;
  std::erase_if(out.as_object(), [&](const base::json::Member& m) { return m.key == key; });
  out.as_object().push_back({std::string(key), Value(number)});
  return out;
}

// An out-of-bounds number under `key` is refused naming the key, the number and the
// bounds.
void check_refusal(const Value& object, std::string_view key, double number, double low,
                   double high) {
  const Value probe = with_number(object, key, number);
  auto refused = platform::decode_window_spec(probe);
  require(!refused.has_value());
  const std::string expected = "invalid value: " + base::json::describe(Value(number)) + " for `" +
                               std::string(key) + "`, expected " +
                               base::json::number_range(low, high);
  require(refused.error().message == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_text = platform::parse_window_spec(text);
  auto value = base::json::parse(text);
  if (!value) {
    require(!from_text.has_value());
    require(from_text.error().message == value.error().message);
    return 0;
  }
  auto from_value = platform::decode_window_spec(*value);
  require(from_text.has_value() == from_value.has_value());
  if (!from_value) {
    // The text's error is the value's with the place it was found.
    const std::string& message = from_value.error().message;
    require(!message.empty());
    require(from_text.error().message.starts_with(message));
    require(from_text.error().message.find(" at line ", message.size()) != std::string::npos);
    return 0;
  }
  require(*from_text == *from_value);
  const WindowSpec& spec = *from_value;
  check_bounds(spec);

  // Every key is known, and no field was given twice under two spellings.
  const base::json::Object& members = value->as_object();
  std::map<std::size_t, std::size_t> given;
  for (const base::json::Member& member : members) {
    auto known = key_fields().find(member.key);
    require(known != key_fields().end());
    require(++given[known->second] == 1);
  }

  // Any one key left out still reads, and keeps every other field as it was read.
  for (std::size_t i = 0; i < members.size(); ++i) {
    Value fewer = *value;
    fewer.as_object().erase(fewer.as_object().begin() + static_cast<std::ptrdiff_t>(i));
    auto reduced = platform::decode_window_spec(fewer);
    require(reduced.has_value());
    if (members[i].key == "label") require(reduced->label == WindowSpec().label);
    if (members[i].key != "title") require(reduced->title == spec.title);
  }

  // Numbers just past a bound, derived from what was accepted.
  const double past_size = spec.width + platform::kMaxWindowSize;
  check_refusal(*value, "width", past_size, platform::kMinWindowSize, platform::kMaxWindowSize);
  check_refusal(*value, "height", platform::kMinWindowSize - spec.height / 65536.0 - 0.5,
                platform::kMinWindowSize, platform::kMaxWindowSize);
  const double past_position = spec.x.value_or(0) - 65536;
  check_refusal(*value, "x", past_position, platform::kMinWindowPosition,
                platform::kMaxWindowPosition);
  return 0;
}
