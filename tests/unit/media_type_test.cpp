#include "base/media_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/json.h"

namespace kelvora::base {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The header bytes a browser sends for `text`: one byte per code point, or nullopt when
// a code point does not fit in a byte. `text` is valid UTF-8 (it came from the JSON reader).
std::optional<std::string> isomorphic_encode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
    } else if (lead == 0xC2 || lead == 0xC3) {
      out +=
          static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

void expect_outcome(const Result<MediaType>& parsed, const json::Value& output,
                    std::string_view input, std::string_view mode) {
  if (output.is_null()) {
    EXPECT_FALSE(parsed.has_value()) << mode << " input " << json::quote(input) << " parsed as "
                                     << json::quote(serialize_media_type(*parsed));
    return;
  }
  ASSERT_TRUE(parsed.has_value()) << mode << " input " << json::quote(input);
  EXPECT_EQ(serialize_media_type(*parsed), output.as_string())
      << mode << " input " << json::quote(input);
}

// Runs every case of a web-platform-tests MIME data file: an array of comment strings
// and {input, output} records, output null when parsing must fail.
void run_wpt_file(const char* name, std::size_t expected_cases, std::size_t expected_header_cases) {
  const auto path = std::filesystem::path(KELVORA_TESTDATA_DIR) / "wpt" / name;
  const auto data = json::parse(read_text(path));
  ASSERT_TRUE(data.has_value()) << path << ": " << data.error().message;
  std::size_t cases = 0;
  std::size_t header_cases = 0;
  for (const json::Value& entry : data->as_array()) {
    if (entry.is_string()) continue;
    ++cases;
    const std::string& input = entry.find("input")->as_string();
    const json::Value& output = *entry.find("output");
    expect_outcome(parse_media_type(input), output, input, "text");
    if (const auto bytes = isomorphic_encode(input)) {
      ++header_cases;
      expect_outcome(parse_media_type_header(*bytes), output, input, "header");
    }
  }
  EXPECT_EQ(cases, expected_cases);
  EXPECT_EQ(header_cases, expected_header_cases);
}

TEST(MediaTypeWpt, MimeTypes) { run_wpt_file("mime-types.json", 74, 72); }
TEST(MediaTypeWpt, GeneratedMimeTypes) { run_wpt_file("generated-mime-types.json", 881, 881); }

TEST(MediaType, ExposesEssenceAndParameters) {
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
  for (const std::string_view text : {"text/plain;a=\xff", "text/plain;a=\xc3",
                                      "text/plain;a=\xc0\xaf", "text/plain;a=\xed\xa0\x80"}) {
    EXPECT_FALSE(parse_media_type(text).has_value()) << json::quote(text);
  }
}

TEST(MediaType, HeaderBytesAreOneCodePointEach) {
  // 0xE9 is "é" in a header; the same byte is invalid as UTF-8 text.
  const auto parsed = parse_media_type_header("text/plain;a=\xe9;b=\"\xff\"");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed->parameter("a"), "\xc3\xa9");
  EXPECT_EQ(*parsed->parameter("b"), "\xc3\xbf");
  EXPECT_FALSE(parse_media_type("text/plain;a=\xe9").has_value());
}

TEST(MediaType, SerializerQuotesWhatIsNotAToken) {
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
