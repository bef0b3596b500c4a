// Decodes any bytes as a record with every kind of field the commands use: the
// decoder must answer a value or an error with a position, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_decode.h"

namespace sample {
struct Attachment {
  std::string id;
  std::string url;
};
// Both members are optional, so an hour that was not given stays distinct from an hour of 0.
struct Schedule {
  std::optional<std::uint8_t> hour;
  std::optional<std::uint8_t> minute;
};
struct At {
  std::int64_t date = 0;
  bool repeating = false;
};
using When = std::variant<At, Schedule>;
// Gathers the field shapes under test in one record: signed and unsigned integers, a double, a
// flag, plain and optional strings, a list of records, a string map and an optional variant. The
// initialisers are the values a member holds until something is decoded into it.
struct Notification {
  std::int32_t id = 0;
  std::string title;
  std::optional<std::string> body;
  std::vector<Attachment> attachments;
  // The transparent comparator lets the map be searched with a string_view without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> extra;
  std::optional<When> schedule;
  double volume = 1.0;
  bool silent = false;
  std::uint16_t sound_id = 0;
};
}  // namespace sample

namespace kelvora::base::json {
// These specialisations must stand before the decode_text call below, since a specialisation has
// to be declared before the use that would instantiate the primary template.
template <>
struct Record<sample::Attachment> {
  static constexpr std::string_view kName = "Attachment";
  static constexpr auto kFields =
      std::make_tuple(field("id", &sample::Attachment::id).required(),
                      field("url", &sample::Attachment::url).required());
};
template <>
struct Record<sample::Schedule> {
  static constexpr std::string_view kName = "Schedule";
  // Set here and for Notification, but not for Attachment or At, so the input meets records
  // declared both ways.
  static constexpr bool kDenyUnknown = true;
  static constexpr auto kFields = std::make_tuple(field("hour", &sample::Schedule::hour),
                                                  field("minute", &sample::Schedule::minute));
};
template <>
struct Record<sample::At> {
  static constexpr std::string_view kName = "At";
  static constexpr auto kFields = std::make_tuple(field("date", &sample::At::date).required(),
                                                  field("repeating", &sample::At::repeating));
};
template <>
struct Union<sample::When> {
  static constexpr std::string_view kName = "When";
  static constexpr std::string_view kTag = "";
  // Listed in the order of the alternatives of When: index 0, "at", goes with At and index 1,
  // "interval", with Schedule. Reorder the two together.
  static constexpr std::array<std::string_view, 2> kVariants = {"at", "interval"};
};
template <>
struct Record<sample::Notification> {
  static constexpr std::string_view kName = "Notification";
  static constexpr bool kDenyUnknown = true;
  // Only title is marked required here. The last field has two spellings, "soundId" and
  // "sound-id", for the same member.
  static constexpr auto kFields =
      std::make_tuple(field("id", &sample::Notification::id),
                      field("title", &sample::Notification::title).required(),
                      field("body", &sample::Notification::body),
                      field("attachments", &sample::Notification::attachments),
                      field("extra", &sample::Notification::extra),
                      field("schedule", &sample::Notification::schedule),
                      field("volume", &sample::Notification::volume),
                      field("silent", &sample::Notification::silent),
                      field("soundId", &sample::Notification::sound_id).alias("sound-id"));
};
}  // namespace kelvora::base::json

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The view carries its length, so zero bytes inside the input are part of the text and an empty
  // input is tried too.
  auto decoded = kelvora::base::json::decode_text<sample::Notification>(text);
  // Either outcome is fine, but an error without " at line " in its message aborts, which the
  // fuzzer reports as a crash. A decoded value is not looked at further.
  if (!decoded && decoded.error().message.find(" at line ") == std::string::npos) std::abort();
  return 0;
}
