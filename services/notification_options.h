/*
 * Turns the JSON options of a page's notification into plain structs. The structs hold the values,
 * and the Record specialisations below pair JSON key names with struct members, marking the ones
 * that must be present. Decoding starts at Decoder<NotificationData>, walks its field table and
 * reaches the nested types through their own Record, Union or Decoder. A failure comes back as a
 * Decoded error, whose message NotificationService::notify sends to the page. Adding a
 * notification field means changing the struct, its field table, the kHasDefault table in the .cpp
 * and the expected-elements text together.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_decode.h"
#include "base/offset_date_time.h"

namespace kelvora::services {

// What a page sends as the `options` of `plugin:notification|notify`. Most members
// are read only to be checked: on this platform they change nothing.
struct Attachment {
  std::string id;
  std::string url;  // an absolute URL
};

// An empty optional keeps a part the page left out apart from one it set to 0.
struct ScheduleInterval {
  std::optional<std::uint8_t> year;
  std::optional<std::uint8_t> month;
  std::optional<std::uint8_t> day;
  std::optional<std::uint8_t> weekday;
  std::optional<std::uint8_t> hour;
  std::optional<std::uint8_t> minute;
  std::optional<std::uint8_t> second;
};

// The JSON spellings live in Decoder<EveryKind>, so a new enumerator also needs a name there.
enum class EveryKind : std::uint8_t {
  kYear,
  kMonth,
  kTwoWeeks,
  kWeek,
  kDay,
  kHour,
  kMinute,
  kSecond
};

// The one form that can delay a notification: notify() compares date.utc with the wall clock and
// waits only when the date is later.
struct ScheduleAt {
  base::OffsetDateTime date;
  bool repeating = false;
  bool allow_while_idle = false;
};

struct ScheduleOnInterval {
  ScheduleInterval interval;
  bool allow_while_idle = false;
};

struct ScheduleEvery {
  // The initial kDay and 0 are not defaults a page can rely on: interval and count are both marked
  // required in the record below.
  EveryKind interval = EveryKind::kDay;
  std::uint8_t count = 0;
  bool allow_while_idle = false;
};

// A JSON object with exactly one key, naming the form.
struct Schedule {
  // Holds one alternative at a time; notify() tests for ScheduleAt with std::get_if and treats the
  // other two as due now.
  std::variant<ScheduleAt, ScheduleOnInterval, ScheduleEvery> form;
};

// The initialisers are the values a member keeps when the array form leaves it off the end. An
// optional member stays empty then, which lets later code tell a missing title from an empty one.
struct NotificationData {
  std::int32_t id = 0;
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  // std::less<> lets the map be searched with a string_view without building a std::string. The
  // values stay as undecoded JSON.
  std::map<std::string, base::json::Value, std::less<>> extra;
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
};

// Shared by the record and by the type and length errors in the .cpp. The 20 is plain text that no
// assertion ties to the field table, so it has to be updated by hand.
inline constexpr std::string_view kNotificationDataExpecting =
    "struct NotificationData with 20 elements";

}  // namespace kelvora::services

namespace kelvora::base::json {

template <>
struct Record<services::Attachment> {
  static constexpr std::string_view kName = "Attachment";
  static constexpr std::string_view kExpecting = "struct Attachment with 2 elements";
  static constexpr auto kFields =
      std::make_tuple(field("id", &services::Attachment::id).required(),
                      field("url", &services::Attachment::url).required());
  // Parses url and, if that fails, reports the "url" value found in `object`, falling back to the
  // decoded text when the member cannot be found.
  static Decoded<void> check(const services::Attachment& attachment, const Value& object);
};

template <>
struct Record<services::ScheduleInterval> {
  static constexpr std::string_view kName = "ScheduleInterval";
  static constexpr std::string_view kExpecting = "struct ScheduleInterval with 7 elements";
  // None of these is marked required, unlike the fields of Attachment.
  static constexpr auto kFields =
      std::make_tuple(field("year", &services::ScheduleInterval::year),
                      field("month", &services::ScheduleInterval::month),
                      field("day", &services::ScheduleInterval::day),
                      field("weekday", &services::ScheduleInterval::weekday),
                      field("hour", &services::ScheduleInterval::hour),
                      field("minute", &services::ScheduleInterval::minute),
                      field("second", &services::ScheduleInterval::second));
};

template <>
struct Record<services::ScheduleAt> {
  static constexpr std::string_view kName = "ScheduleAt";
  static constexpr auto kFields =
      std::make_tuple(field("date", &services::ScheduleAt::date).required(),
                      field("repeating", &services::ScheduleAt::repeating),
                      field("allowWhileIdle", &services::ScheduleAt::allow_while_idle));
};

template <>
struct Record<services::ScheduleOnInterval> {
  static constexpr std::string_view kName = "ScheduleOnInterval";
  static constexpr auto kFields =
      std::make_tuple(field("interval", &services::ScheduleOnInterval::interval).required(),
                      field("allowWhileIdle", &services::ScheduleOnInterval::allow_while_idle));
};

template <>
struct Record<services::ScheduleEvery> {
  static constexpr std::string_view kName = "ScheduleEvery";
  static constexpr auto kFields =
      std::make_tuple(field("interval", &services::ScheduleEvery::interval).required(),
                      field("count", &services::ScheduleEvery::count).required(),
                      field("allowWhileIdle", &services::ScheduleEvery::allow_while_idle));
};

template <>
struct Union<
    std::variant<services::ScheduleAt, services::ScheduleOnInterval, services::ScheduleEvery>> {
  static constexpr std::string_view kName = "Schedule";
  static constexpr std::string_view kTag = "";
  // The names stand in the order of the variant's alternatives, "at" first for ScheduleAt. Nothing
  // else here links a name to its type, so reorder both together.
  static constexpr std::array<std::string_view, 3> kVariants = {"at", "interval", "every"};
};

template <>
struct Decoder<base::OffsetDateTime> {
  // A value that is not a string gives a type error, and a string that does not parse gives a
  // value error; both name the same expected format.
  static Decoded<base::OffsetDateTime> decode(const Value& value);
};

template <>
struct Decoder<services::EveryKind> {
  // Matches the whole string exactly and in lower case: "twoweeks" gives kTwoWeeks, while "Week"
  // is an unknown kind.
  static Decoded<services::EveryKind> decode(const Value& value);
};

template <>
struct Decoder<services::Schedule> {
  // Refuses a bare "at", "interval" or "every" string with its own message before handing anything
  // else to the Union decoder, then wraps the resulting variant.
  static Decoded<services::Schedule> decode(const Value& value);
};

// Position matters as well as name: decode_sequence reads array item i into field i and looks up
// kHasDefault[i] when the item is missing. A field moved here without its kHasDefault entry would
// silently change which items may be left off.
template <>
struct Record<services::NotificationData> {
  static constexpr std::string_view kName = "NotificationData";
  static constexpr std::string_view kExpecting = services::kNotificationDataExpecting;
  // In the order of the array form.
  static constexpr auto kFields =
      std::make_tuple(field("id", &services::NotificationData::id),
                      field("channelId", &services::NotificationData::channel_id),
                      field("title", &services::NotificationData::title),
                      field("body", &services::NotificationData::body),
                      field("schedule", &services::NotificationData::schedule),
                      field("largeBody", &services::NotificationData::large_body),
                      field("summary", &services::NotificationData::summary),
                      field("actionTypeId", &services::NotificationData::action_type_id),
                      field("group", &services::NotificationData::group),
                      field("groupSummary", &services::NotificationData::group_summary),
                      field("sound", &services::NotificationData::sound),
                      field("inboxLines", &services::NotificationData::inbox_lines),
                      field("icon", &services::NotificationData::icon),
                      field("largeIcon", &services::NotificationData::large_icon),
                      field("iconColor", &services::NotificationData::icon_color),
                      field("attachments", &services::NotificationData::attachments),
                      field("extra", &services::NotificationData::extra),
                      field("ongoing", &services::NotificationData::ongoing),
                      field("autoCancel", &services::NotificationData::auto_cancel),
                      field("silent", &services::NotificationData::silent));
};

// Read from an object or from an array of the values in field order. A key given
// twice anywhere in the value counts once, with its later value, as in the page's
// own JSON.
template <>
struct Decoder<services::NotificationData> {
  // Arrays go to decode_sequence and objects to the field-table decoder, both after repeated keys
  // are merged; other values are a type error. The last array item without a default is iconColor
  // at index 14, so an array needs 15 to 20 items. With 5 items, reading stops at index 5,
  // largeBody, with a length error.
  static Decoded<services::NotificationData> decode(const Value& value);
};

}  // namespace kelvora::base::json
