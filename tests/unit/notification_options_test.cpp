/*
 * Pins down how notification options are read from JSON, in object form and in array form, down to
 * the wording of the errors. Text is parsed first and then decoded to NotificationData. Two
 * helpers split the outcomes: decoded returns the data and reports a failure, while error_of
 * returns the message so that tables can compare it. The last tests cover repeated keys and the
 * position that decode_text adds to a message.
 */
#include "services/notification_options.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvora::services {
namespace {

using base::json::decode_text;

// The decoding error's message for `text`, without the position suffix.
std::string error_of(const std::string& text) {
  auto value = base::json::parse(text);
  // The prefix keeps malformed JSON in a table row from being mistaken for the decoding error the
  // row is about.
  if (!value) return "parse: " + value.error().message;
  auto decoded = base::json::decode<NotificationData>(*value);
  // A successful decode returns this marker, which no real message equals, so a row can also state
  // that its input is accepted.
  return decoded ? "<decoded>" : decoded.error().message;
}

NotificationData decoded(const std::string& text) {
  auto value = base::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  auto data = base::json::decode<NotificationData>(*value);
  // The expectation is not fatal, so on failure the caller goes on with default data, and the last
  // line avoids reading a value that isn't there.
  EXPECT_TRUE(data.has_value()) << text << ": " << (data ? "" : data.error().message);
  return data ? *data : NotificationData{};
}

TEST(NotificationOptions, ObjectFormReadsEveryMember) {
  // An unknown key is skipped whatever its value, and count is given as 255, the largest value its
  // u8 type takes.
  const NotificationData data = decoded(R"({
    "id": -7, "channelId": "c", "title": "Bài học mới", "body": "Hôm nay: Akkusativ",
    "schedule": {"every": {"interval": "twoweeks", "count": 255, "allowWhileIdle": true}},
    "largeBody": "lb", "summary": "s", "actionTypeId": "a", "group": "g",
    "groupSummary": true, "sound": "bell", "inboxLines": ["x", "y"], "icon": "i",
    "largeIcon": "li", "iconColor": "#fff",
    "attachments": [{"id": "1", "url": "https://kelvora.app/a.png"}],
    "extra": {"k": [1, null]}, "ongoing": true, "autoCancel": true, "silent": true,
    "unknownKey": {"anything": "goes"}})");
  EXPECT_EQ(data.id, -7);
  EXPECT_EQ(data.channel_id, "c");
  EXPECT_EQ(data.title, "Bài học mới");
  EXPECT_EQ(data.body, "Hôm nay: Akkusativ");
  ASSERT_TRUE(data.schedule.has_value());
  // std::get throws if the schedule holds another form, so this line also checks which of the
  // forms was chosen.
  const auto& every = std::get<ScheduleEvery>(data.schedule->form);
  EXPECT_EQ(every.interval, EveryKind::kTwoWeeks);
  EXPECT_EQ(every.count, 255);
  EXPECT_TRUE(every.allow_while_idle);
  EXPECT_EQ(data.sound, "bell");
  EXPECT_EQ(data.inbox_lines, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(data.attachments.size(), 1u);
  EXPECT_EQ(data.attachments[0].url, "https://kelvora.app/a.png");
  EXPECT_EQ(data.extra.at("k"), base::json::parse("[1,null]").value());
  EXPECT_TRUE(data.group_summary && data.ongoing && data.auto_cancel && data.silent);
  EXPECT_EQ(data.icon_color, "#fff");
}

TEST(NotificationOptions, NullMeansAbsentOnlyForOptionalStringsAndSchedule) {
  const NotificationData data = decoded(R"({"channelId": null, "title": null, "body": null,
    "schedule": null, "largeBody": null, "summary": null, "actionTypeId": null,
    "group": null, "sound": null, "icon": null, "largeIcon": null, "iconColor": null})");
  EXPECT_FALSE(data.title || data.body || data.schedule || data.sound || data.icon);

  // These members are plain values with a default, not optionals: leaving the key out is fine, but
  // writing null is a type error.
  const struct {
    const char* key;
    const char* expected;
  } refused[] = {
      {"id", "invalid type: null, expected i32"},
      {"groupSummary", "invalid type: null, expected a boolean"},
      {"inboxLines", "invalid type: null, expected a sequence"},
      {"attachments", "invalid type: null, expected a sequence"},
      {"extra", "invalid type: null, expected a map"},
      {"ongoing", "invalid type: null, expected a boolean"},
      {"autoCancel", "invalid type: null, expected a boolean"},
      {"silent", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : refused) {
    // Builds an object with one member, for instance {"id": null}, so the error can only come from
    // that key.
    EXPECT_EQ(error_of(std::string(R"({")") + c.key + R"(": null})"), c.expected) << c.key;
  }
}

TEST(NotificationOptions, TypeAndValueErrorsNameTheirExpectation) {
  // Messages tell a wrong type from a wrong value: 2147483648 is an integer one above the i32
  // maximum, hence "invalid value", while 1.5 is no integer and gives "invalid type". Nested
  // errors name the inner type, as the attachment rows show.
  const struct {
    const char* options;
    const char* expected;
  } cases[] = {
      {R"("Bài học")",
       R"(invalid type: string "Bài học", expected struct NotificationData with 20 elements)"},
      {"5", "invalid type: integer `5`, expected struct NotificationData with 20 elements"},
      {"null", "invalid type: null, expected struct NotificationData with 20 elements"},
      {R"({"id": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id": 1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"inboxLines": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"attachments": [{"id": "1"}]})", "missing field `url`"},
      {R"({"attachments": [["1", "https://kelvora.app/"]]})",
       "invalid type: sequence, expected struct Attachment with 2 elements"},
      {R"({"attachments": [{"id": "1", "url": "a.png"}]})",
       R"(invalid value: string "a.png", expected an absolute URL (invalid URL: missing scheme and no usable base URL))"},
      {R"({"schedule": {"interval": {"interval": "daily"}}})",
       R"(invalid type: string "daily", expected struct ScheduleInterval with 7 elements)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.options), c.expected) << c.options;
}

TEST(NotificationOptions, ScheduleForms) {
  // 17:00 at +07:00 is 10:00 UTC, and the offset is kept beside it as 7 * 60 = 420 minutes. Both
  // are compared, since the instant alone would not tell in which zone it was written.
  const auto at =
      decoded(R"({"schedule": {"at": {"date": "2025-03-01T17:00:00+07:00", "repeating": true}}})");
  const auto& when = std::get<ScheduleAt>(at.schedule->form);
  EXPECT_EQ(when.date.utc, base::parse_offset_date_time("2025-03-01T10:00:00Z")->utc);
  EXPECT_EQ(when.date.offset, std::chrono::minutes(420));
  EXPECT_TRUE(when.repeating);
  EXPECT_FALSE(when.allow_while_idle);

  // Null counts as absent for the parts of an interval, while a weekday of 0 is a real value and
  // has to be kept apart from a missing one.
  const auto interval = decoded(
      R"({"schedule": {"interval": {"interval": {"hour": 8, "minute": null, "weekday": 0}}}})");
  const auto& on = std::get<ScheduleOnInterval>(interval.schedule->form).interval;
  EXPECT_EQ(on.hour, 8);
  EXPECT_EQ(on.weekday, 0);
  EXPECT_FALSE(on.minute.has_value());

  // A schedule is an object with exactly one key naming its form. The bare name, two different
  // keys and the empty object are refused with different messages. A date needs an offset or Z:
  // the same time without one is rejected as not being an OffsetDateTime.
  const struct {
    const char* schedule;
    const char* expected;
  } refused[] = {
      {R"("at")", "invalid type: unit variant, expected struct variant"},
      {R"("every")", "invalid type: unit variant, expected struct variant"},
      {R"("soon")", "unknown variant `soon`, expected one of `at`, `interval`, `every`"},
      {R"({"later": {}})", "unknown variant `later`, expected one of `at`, `interval`, `every`"},
      {R"({"at": {"date": "2025-03-01T10:00:00Z"}, "every": {"interval": "day", "count": 1}})",
       "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected enum Schedule"},
      {R"({"at": {}})", "missing field `date`"},
      {R"({"at": {"date": "tomorrow"}})",
       R"(invalid value: string "tomorrow", expected an ISO 8601-formatted `OffsetDateTime`)"},
      {R"({"at": {"date": "2025-03-01T10:00:00"}})",
       R"(invalid value: string "2025-03-01T10:00:00", expected an ISO 8601-formatted `OffsetDateTime`)"},
      {R"({"at": {"date": 1740823200000}})",
       "invalid type: integer `1740823200000`, expected an ISO 8601-formatted `OffsetDateTime`"},
      {R"({"at": {"date": null}})",
       "invalid type: null, expected an ISO 8601-formatted `OffsetDateTime`"},
      {R"({"at": {"date": "2025-03-01T10:00:00Z", "repeating": null}})",
       "invalid type: null, expected a boolean"},
      {R"({"interval": {}})", "missing field `interval`"},
      {R"({"interval": {"interval": {"hour": 256}}})", "invalid value: integer `256`, expected u8"},
      {R"({"interval": {"interval": {"second": -1}}})", "invalid value: integer `-1`, expected u8"},
      {R"({"every": {"interval": "fortnight", "count": 1}})", "unknown every kind 'fortnight'"},
      {R"({"every": {"interval": "Day", "count": 1}})", "unknown every kind 'Day'"},
      {R"({"every": {"interval": 1, "count": 1}})", "invalid type: integer `1`, expected a string"},
      {R"({"every": {"interval": "day"}})", "missing field `count`"},
      {R"({"every": {"interval": "day", "count": 256}})",
       "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : refused) {
    // The row's text is wrapped as the schedule member, so rows may hold any JSON value, not just
    // objects.
    EXPECT_EQ(error_of(std::string(R"({"schedule": )") + c.schedule + "}"), c.expected)
        << c.schedule;
  }
  // Each kind is accepted in this lower-case spelling, and a count of 0 is no error at this stage.
  for (const char* kind :
       {"year", "month", "twoweeks", "week", "day", "hour", "minute", "second"}) {
    const std::string text =
        std::string(R"({"schedule": {"every": {"interval": ")") + kind + R"(", "count": 0}}})";
    EXPECT_EQ(error_of(text), "<decoded>") << kind;
  }
}

TEST(NotificationOptions, ArrayFormFollowsTheMemberOrder) {
  // id, channelId, title, body, schedule, largeBody, summary, actionTypeId, group,
  // groupSummary, sound, inboxLines, icon, largeIcon, iconColor: the last without a
  // default, so the shortest array has these 15.
  const std::string fifteen =
      R"([3, null, "Bài học mới", "Hôm nay", {"every": {"interval": "day", "count": 1}},)"
      R"( null, null, null, null, false, "bell", [], null, null, null)";
  // The closing bracket is missing from the shared text so that later cases can append further
  // elements to it.
  const NotificationData data = decoded(fifteen + "]");
  EXPECT_EQ(data.id, 3);
  EXPECT_EQ(data.title, "Bài học mới");
  EXPECT_EQ(data.body, "Hôm nay");
  EXPECT_EQ(data.sound, "bell");
  EXPECT_TRUE(data.schedule.has_value());

  // The five added elements are attachments, extra, ongoing, autoCancel and silent, which makes
  // the full 20. autoCancel is false between two true ones, so a shift by one place would fail the
  // check below.
  const NotificationData all = decoded(fifteen + R"(, [], {"a": 1}, true, false, true])");
  EXPECT_TRUE(all.ongoing && all.silent);
  EXPECT_EQ(all.extra.size(), 1u);

  // Elements are decoded in order and the first problem decides the message: ["1"] is far too
  // short, yet the wrong type of its first element is reported. Fourteen elements are one too few,
  // and 21 get a message of their own.
  const struct {
    std::string options;
    const char* expected;
  } refused[] = {
      {"[]", "invalid length 1, expected struct NotificationData with 20 elements"},
      {"[1]", "invalid length 1, expected struct NotificationData with 20 elements"},
      {R"([1, null, "t", "b"])",
       "invalid length 4, expected struct NotificationData with 20 elements"},
      {R"([1, null, "t", "b", null, null, null, null, null, false, null, [], null, null])",
       "invalid length 14, expected struct NotificationData with 20 elements"},
      {fifteen + R"(, [], {}, true, false, true, "one too many"])",
       "invalid length 21, expected fewer elements in array"},
      {R"(["1"])", R"(invalid type: string "1", expected i32)"},
      {R"([1, null, 5])", "invalid type: integer `5`, expected a string"},
      {R"([1, null, null, null, "at"])", "invalid type: unit variant, expected struct variant"},
  };
  for (const auto& c : refused) EXPECT_EQ(error_of(c.options), c.expected) << c.options;
}

TEST(NotificationOptions, AKeyGivenTwiceCountsOnceWithItsLaterValue) {
  // The earlier value is dropped before decoding, so the number given first for body, the bad date
  // and the bad URL raise no error.
  const NotificationData data = decoded(R"({"title": "first", "body": 5, "title": "second",
    "body": "later", "schedule": {"at": {"date": "bad", "date": "2025-03-01T10:00:00Z"}},
    "attachments": [{"id": "1", "url": "x", "url": "https://kelvora.app/"}]})");
  EXPECT_EQ(data.title, "second");
  EXPECT_EQ(data.body, "later");
  EXPECT_TRUE(std::holds_alternative<ScheduleAt>(data.schedule->form));
  EXPECT_EQ(data.attachments.at(0).url, "https://kelvora.app/");
  // Inside the array form too, and a schedule whose one key is written twice is one key.
  EXPECT_EQ(error_of(R"([1, null, "t", "b", {"at": {"date": "2025-03-01T10:00:00Z"},)"
                     R"( "at": {"date": "2025-03-02T10:00:00Z"}}, null, null, null, null,)"
                     R"( false, null, [], null, null, null])"),
            "<decoded>");
  // The reverse case: the later value counts even when it is the wrong one, and there is no
  // falling back to the valid title before it.
  EXPECT_EQ(error_of(R"({"title": "ok", "title": 5})"),
            "invalid type: integer `5`, expected a string");
}

TEST(NotificationOptions, ErrorsPointAtTheValueInTheText) {
  // Unlike error_of, decode_text starts from the text and can add a position. On the second line
  // the inner object opens at column 22 and closes at column 23, so the missing field is reported
  // at its closing brace.
  auto decoded = decode_text<NotificationData>("{\n  \"schedule\": {\"at\": {}}\n}");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().message, "missing field `date` at line 2 column 23");
}

}  // namespace
}  // namespace kelvora::services
