/*
 * JSON text is decoded into small C++ types, and both the values and the exact error messages are
 * checked. The types are plain structs, variants and an enum; specialisations of Record, Union and
 * EnumNames describe to the decoder how each one looks in JSON. decode_text then works from those
 * descriptions, so a change to a field list or a name also changes the error texts expected below.
 * Failures are compared as whole strings, position included, mostly through error_of.
 */
#include "base/json_decode.h"

#include <gtest/gtest.h>

namespace kelvora::base::json {

namespace test {

struct Attachment {
  std::string id;
  std::string url;
};

// The initial values here are what a field keeps when the text leaves it out: `{"title":"t"}`
// gives count 1 and enabled true. Only title is required.
struct Options {
  std::string title;
  std::uint8_t count = 1;
  bool enabled = true;
  std::optional<double> max_width;
  std::vector<std::string> tags;
  std::optional<Attachment> attachment;
};

// Has a single field, so the error for an unknown one reads "expected `a`" and not "expected one
// of".
struct Strict {
  int a = 0;
};

struct Empty {};

struct AtDate {
  std::int64_t date = 0;
};
struct Every {
  std::string unit;
};
using Schedule = std::variant<AtDate, Every>;

// Serves as two alternatives of Target. They have the same type, so only the variant's index tells
// them apart, and std::get must be called with an index and not with the type.
struct Labelled {
  std::string label;
};
using Target = std::variant<std::monostate, Labelled, Labelled>;

enum class Bundle { kApp, kDeb };

}  // namespace test

// The specialisations sit in the decoder's own namespace, as C++ requires, and must come before
// the first use that decodes the type.
template <>
struct Record<test::Attachment> {
  static constexpr std::string_view kName = "Attachment";
  static constexpr auto kFields = std::make_tuple(field("id", &test::Attachment::id).required(),
                                                  field("url", &test::Attachment::url).required());
};

// Unlike Attachment, this record refuses unknown fields. The order of kFields is also the order in
// which the error for an unknown field lists the names, each alias straight after its main name.
template <>
struct Record<test::Options> {
  static constexpr std::string_view kName = "Options";
  static constexpr bool kDenyUnknown = true;
  static constexpr auto kFields = std::make_tuple(
      field("title", &test::Options::title).required(), field("count", &test::Options::count),
      field("enabled", &test::Options::enabled),
      field("maxWidth", &test::Options::max_width).alias("max-width").within(0, 4096),
      field("tags", &test::Options::tags), field("attachment", &test::Options::attachment));
};

template <>
struct Record<test::Strict> {
  static constexpr std::string_view kName = "Strict";
  static constexpr bool kDenyUnknown = true;
  static constexpr auto kFields = std::make_tuple(field("a", &test::Strict::a));
};

template <>
struct Record<test::Empty> {
  static constexpr std::string_view kName = "Empty";
  static constexpr bool kDenyUnknown = true;
  static constexpr std::tuple<> kFields{};
};

template <>
struct Record<test::AtDate> {
  static constexpr std::string_view kName = "AtDate";
  static constexpr auto kFields = std::make_tuple(field("date", &test::AtDate::date).required());
};

template <>
struct Record<test::Every> {
  static constexpr std::string_view kName = "Every";
  static constexpr auto kFields = std::make_tuple(field("unit", &test::Every::unit).required());
};

template <>
struct Record<test::Labelled> {
  static constexpr std::string_view kName = "Labelled";
  static constexpr auto kFields =
      std::make_tuple(field("label", &test::Labelled::label).required());
};

// The single key of the object picks the alternative: `{"every":{"unit":"day"}}` gives an Every.
// kVariants is matched to the variant by position, so both lists must be kept in the same order.
template <>
struct Union<test::Schedule> {
  static constexpr std::string_view kName = "Schedule";
  static constexpr std::string_view kTag = "";
  static constexpr std::array<std::string_view, 2> kVariants = {"at", "every"};
};

// Here the choice is made by a `kind` member that sits beside the alternative's own fields. "Any"
// stands for std::monostate and needs nothing else.
template <>
struct Union<test::Target> {
  static constexpr std::string_view kName = "Target";
  static constexpr std::string_view kTag = "kind";
  static constexpr std::array<std::string_view, 3> kVariants = {"Any", "Window", "Webview"};
};

// Maps the texts to the enumerators; their order is also the order in which an unknown variant
// error lists them.
template <>
struct EnumNames<test::Bundle> {
  static constexpr std::array<std::pair<std::string_view, test::Bundle>, 2> kNames = {
      {{"app", test::Bundle::kApp}, {"deb", test::Bundle::kDeb}}};
};

namespace {

using test::Options;

struct ErrorCase {
  const char* text;
  // A plain function pointer hides the target type, so one table can hold cases for records,
  // unions, enums and numbers alike.
  std::string (*decode)(std::string_view);
  const char* message;  // from text, with position
};

// Returns a marker when decoding succeeds, so a text that is wrongly accepted shows up as a
// mismatch in the comparison and the missing error is never touched.
template <class T>
std::string error_of(std::string_view text) {
  auto result = decode_text<T>(text);
  return result ? std::string("<decoded>") : result.error().message;
}

TEST(JsonDecode, RecordWithDefaultsAliasesAndNesting) {
  auto options = decode_text<Options>(
      R"({"title":"Chào","max-width":2.5,"tags":["a","b"],"attachment":{"id":"1","url":"u"}})");
  ASSERT_TRUE(options.has_value()) << options.error().message;
  EXPECT_EQ(options->title, "Chào");
  // count and enabled are not in the text, so these are the struct's own defaults.
  EXPECT_EQ(options->count, 1);
  EXPECT_TRUE(options->enabled);
  EXPECT_EQ(options->max_width, 2.5);
  EXPECT_EQ(options->tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(options->attachment.has_value());
  EXPECT_EQ(options->attachment->url, "u");
}

TEST(JsonDecode, RecordsAreReadFromObjectsOnly) {
  // An array of the values in field order is refused wherever a record is expected:
  // alone, nested, and as the payload of a union alternative.
  const std::pair<std::string, std::string> cases[] = {
      {error_of<test::Attachment>(R"(["id1", "https://x"])"),
       "invalid type: sequence, expected struct Attachment at line 1 column 20"},
      {error_of<Options>(R"(["t", 3])"),
       "invalid type: sequence, expected struct Options at line 1 column 8"},
      {error_of<Options>(R"({"title":"t","attachment":["1","u"]})"),
       "invalid type: sequence, expected struct Attachment at line 1 column 35"},
      {error_of<test::Schedule>(R"({"every":["day"]})"),
       "invalid type: sequence, expected struct Every at line 1 column 16"},
  };
  // Each position is that of the closing bracket: `["t", 3]` is 8 characters long and is refused
  // at column 8.
  for (const auto& [message, expected] : cases) EXPECT_EQ(message, expected);
}

TEST(JsonDecode, UnknownFieldsIgnoredUnlessRefused) {
  // Attachment does not set kDenyUnknown, so `extra` is skipped. The refusing side is covered in
  // ErrorTexts.
  EXPECT_TRUE(decode_text<test::Attachment>(R"({"id":"1","url":"u","extra":1})").has_value());
}

TEST(JsonDecode, TaggedUnions) {
  auto at = decode_text<test::Schedule>(R"({"at":{"date":-5}})");
  ASSERT_TRUE(at.has_value()) << at.error().message;
  EXPECT_EQ(std::get<test::AtDate>(*at).date, -5);
  auto every = decode_text<test::Schedule>(R"({"every":{"unit":"day"}})");
  ASSERT_TRUE(every.has_value());
  EXPECT_EQ(std::get<test::Every>(*every).unit, "day");

  auto any = decode_text<test::Target>(R"({"kind":"Any"})");
  ASSERT_TRUE(any.has_value()) << any.error().message;
  EXPECT_EQ(any->index(), 0u);
  // The tag comes after the field it governs, so the decoder cannot rely on seeing `kind` first.
  auto window = decode_text<test::Target>(R"({"label":"main","kind":"Window"})");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->index(), 1u);
  EXPECT_EQ(std::get<1>(*window).label, "main");
  auto web_view = decode_text<test::Target>(R"({"kind":"Webview","label":"w"})");
  ASSERT_TRUE(web_view.has_value());
  EXPECT_EQ(web_view->index(), 2u);
}

TEST(JsonDecode, ScalarsAndContainers) {
  EXPECT_EQ(decode_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  EXPECT_EQ(decode_text<std::int8_t>("-128").value(), -128);
  // An integer is accepted where a double is wanted, but not the reverse: ErrorTexts has `1.0`
  // refused for a u8.
  EXPECT_EQ(decode_text<double>("7").value(), 7.0);
  EXPECT_EQ(decode_text<test::Bundle>(R"("deb")").value(), test::Bundle::kDeb);
  EXPECT_FALSE(decode_text<std::optional<int>>("null").value().has_value());
  // In a map the last of two equal keys wins, so "a" ends as 3. In a record a repeated field is an
  // error.
  auto map = decode_text<std::map<std::string, int, std::less<>>>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->at("a"), 3);
}

TEST(JsonDecode, ErrorTexts) {
  // An error about a field or its value is placed where the value ends, a missing field at the
  // closing brace. In `{"b":1}` the unknown field is reported at column 6, the 1; in `{"count":2}`
  // the missing title is at column 11, the brace.
  const ErrorCase cases[] = {
      {R"({"count":2})", error_of<Options>, "missing field `title` at line 1 column 11"},
      {R"({"title":"t","colour":1})", error_of<Options>,
       "unknown field `colour`, expected one of `title`, `count`, `enabled`, `maxWidth`, "
       "`max-width`, `tags`, `attachment` at line 1 column 23"},
      {R"({"b":1})", error_of<test::Strict>, "unknown field `b`, expected `a` at line 1 column 6"},
      {R"({"b":1})", error_of<test::Empty>,
       "unknown field `b`, there are no fields at line 1 column 6"},
      {R"({"title":"t","maxWidth":1,"max-width":2})", error_of<Options>,
       "duplicate field `maxWidth` at line 1 column 39"},
      {R"({"title":"a","title":"b"})", error_of<Options>,
       "duplicate field `title` at line 1 column 24"},
      {R"({"title":5})", error_of<Options>,
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"title":"t","count":300})", error_of<Options>,
       "invalid value: integer `300`, expected u8 at line 1 column 24"},
      {R"({"title":"t","count":-5})", error_of<Options>,
       "invalid value: integer `-5`, expected u8 at line 1 column 23"},
      {R"({"title":"t","count":1.0})", error_of<Options>,
       "invalid type: floating point `1.0`, expected u8 at line 1 column 24"},
      {R"({"title":"t","enabled":null})", error_of<Options>,
       "invalid type: null, expected a boolean at line 1 column 27"},
      {R"({"title":"t","tags":"x"})", error_of<Options>,
       "invalid type: string \"x\", expected a sequence at line 1 column 23"},
      {R"({"title":"t","attachment":{"id":"1"}})", error_of<Options>,
       "missing field `url` at line 1 column 36"},
      {R"({"title":"t","attachment":true})", error_of<Options>,
       "invalid type: boolean `true`, expected struct Attachment at line 1 column 30"},
      {"\"x\"", error_of<Options>,
       "invalid type: string \"x\", expected struct Options at line 1 column 3"},
      {R"({"title":"t","maxWidth":4096.5})", error_of<Options>,
       "invalid value: floating point `4096.5` for `maxWidth`, expected a number from 0 to 4096 "
       "at line 1 column 30"},
      {R"({"title":"t","max-width":-1})", error_of<Options>,
       "invalid value: integer `-1` for `max-width`, expected a number from 0 to 4096 at line 1 "
       "column 27"},
      {R"({"at":1})", error_of<test::Schedule>,
       "invalid type: integer `1`, expected struct AtDate at line 1 column 7"},
      {R"({"never":{}})", error_of<test::Schedule>,
       "unknown variant `never`, expected one of `at`, `every` at line 1 column 11"},
      {R"({"kind":"Tray"})", error_of<test::Target>,
       "unknown variant `Tray`, expected one of `Any`, `Window`, `Webview` at line 1 column 14"},
      {R"({"label":"x"})", error_of<test::Target>, "missing field `kind` at line 1 column 13"},
      {R"({"kind":"Window"})", error_of<test::Target>, "missing field `label` at line 1 column 17"},
      {R"("rpm")", error_of<test::Bundle>,
       "unknown variant `rpm`, expected one of `app`, `deb` at line 1 column 5"},
      {"[1, {}]", error_of<std::vector<int>>, "invalid type: map, expected i32 at line 1 column 6"},
      {"-9223372036854775809", error_of<std::int64_t>,
       "invalid type: floating point `-9223372036854775808.0`, expected i64 at line 1 column 20"},
      {"{\n\"title\": [] }", error_of<Options>,
       "invalid type: sequence, expected a string at line 2 column 11"},
      {"{\"title\": \"t\"", error_of<Options>, "EOF while parsing an object at line 1 column 13"},
  };
  for (const auto& c : cases) {
    // The input is printed on a mismatch, since the table's rows share this one line.
    EXPECT_EQ(c.decode(c.text), c.message) << c.text;
  }
}

TEST(JsonDecode, ValueInMemoryGivesMessageAlone) {
  Value v;
  // Same content as the text `{"count":2}` in ErrorTexts, but a Value built in memory has no line
  // or column, so the message must end without a position.
  v.set("count", 2);
  auto result = decode<Options>(v);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "missing field `title`");
}

}  // namespace
}  // namespace kelvora::base::json
