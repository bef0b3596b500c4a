/*
 * Runs the media type parser and its serializer against two data files of web-platform-tests
 * cases, then against a few hand-written inputs. Text goes through parse_media_type and back
 * through serialize_media_type, so a data case checks both at once. The later tests look at the
 * parts in between: the stored parameters, the refusal of broken UTF-8 and the quoting.
 */
#include "base/media_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json.h"

namespace kelvora::base {
namespace {

std::string read_text(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are in the data file on each platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs every case of a web-platform-tests MIME data file: an array of comment strings
// and {input, output} records, output null when parsing must fail.
void run_wpt_file(const char* name, std::size_t expected_cases) {
  const auto path = std::filesystem::path(KELVORA_TESTDATA_DIR) / "wpt" / name;
  const auto data = json::parse(read_text(path));
  // A fatal assertion leaves just this helper, which is enough here because the calling tests do
  // nothing after it.
  ASSERT_TRUE(data.has_value()) << path << ": " << data.error().message;
  std::size_t cases = 0;
  for (const json::Value& entry : data->as_array()) {
    if (entry.is_string()) continue;
    ++cases;
    const std::string& input = entry.find("input")->as_string();
    const json::Value& output = *entry.find("output");
    const auto parsed = parse_media_type(input);
    if (output.is_null()) {
      // The dereference in the message is evaluated only if the expectation fails, which is when a
      // parsed value exists.
      EXPECT_FALSE(parsed.has_value()) << "input " << json::quote(input) << " parsed as "
                                       << json::quote(serialize_media_type(*parsed));
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << "input " << json::quote(input);
    EXPECT_EQ(serialize_media_type(*parsed), output.as_string()) << "input " << json::quote(input);
  }
  // Without the fixed count, a data file that was cut short or emptied would still pass.
  EXPECT_EQ(cases, expected_cases);
}

TEST(MediaTypeWpt, MimeTypes) { run_wpt_file("mime-types.json", 74); }
TEST(MediaTypeWpt, GeneratedMimeTypes) { run_wpt_file("generated-mime-types.json", 881); }

TEST(MediaType, ExposesEssenceAndParameters) {
  // Type and parameter names are folded to lower case and the quotes are taken off, but the value
  // "UTF-8" keeps its case.
  const auto parsed = parse_media_type(" Application/JSON ; Charset=\"UTF-8\" ; q=1");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->essence(), "application/json");
  ASSERT_NE(parsed->parameter("charset"), nullptr);
  EXPECT_EQ(*parsed->parameter("charset"), "UTF-8");
  EXPECT_EQ(*parsed->parameter("q"), "1");
  EXPECT_EQ(parsed->parameter("Charset"), nullptr);  // names are stored lower case
  EXPECT_EQ(parsed->parameter("boundary"), nullptr);
}

TEST(MediaType, RefusesInvalidUtf8) {
  // In order: a byte UTF-8 never uses, a two-byte sequence cut off, an overlong form of "/", and
  // an encoded surrogate.
  for (const std::string_view text : {"text/plain;a=\xff", "text/plain;a=\xc3",
                                      "text/plain;a=\xc0\xaf", "text/plain;a=\xed\xa0\x80"}) {
    EXPECT_FALSE(parse_media_type(text).has_value()) << json::quote(text);
  }
}

TEST(MediaType, SerializerQuotesWhatIsNotAToken) {
  // Built by hand rather than parsed, so the quoting is tested alone. The empty value needs quotes
  // as well, since a token has at least one character.
  const MediaType media_type{
      "text", "plain", {{"a", ""}, {"b", "x y"}, {"c", "q\"b\\s"}, {"d", "é"}, {"e", "tok"}}};
  EXPECT_EQ(serialize_media_type(media_type),
            "text/plain;a=\"\";b=\"x y\";c=\"q\\\"b\\\\s\";d=\"é\";e=tok");
  const auto back = parse_media_type(serialize_media_type(media_type));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, media_type);
}

}  // namespace
}  // namespace kelvora::base
