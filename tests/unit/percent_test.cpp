/*
 * Runs percent encoding and decoding through tables of inputs and exact outputs. One shared input
 * goes through each encode set and the whole result is compared, so a character wrongly encoded
 * and one wrongly left alone both fail. Each decode input goes through both the byte decoder and
 * the text decoder, which shows where the two part ways. A last test joins the encoder and the
 * text decoder in a round trip.
 */
#include "base/percent.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace kelvora::base {
namespace {

struct EncodeCase {
  EncodeSet set;
  bool space_as_plus;
  std::string_view expected;
};

// googletest finds this overload by argument-dependent lookup, so a failing row prints readable
// text instead of the raw bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.expected; }

// The set's numeric value indexes kNames, so the names must stay in the order of the enumerators.
// The suffix keeps the two FormUrlencoded rows apart, because googletest requires unique names
// within a suite.
std::string case_name(const testing::TestParamInfo<EncodeCase>& info) {
  constexpr const char* kNames[] = {"C0Control", "Fragment", "Query",     "SpecialQuery",
                                    "Path",      "Userinfo", "Component", "FormUrlencoded"};
  return std::string(kNames[static_cast<int>(info.param.set)]) +
         (info.param.space_as_plus ? "SpaceAsPlus" : "");
}

// One input holding the characters that tell the sets apart; each row shows which
// of them a set encodes.
constexpr std::string_view kEncodeInput = "\x01 \"#'<>?`{}^/:;=@[\\]|$%&+,!()~\xC3\xA9\x7F";

class PercentEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EncodesExactlyTheSet) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(percent_encode(kEncodeInput, c.set, c.space_as_plus), c.expected);
}

// The \x01, the two bytes of the accented letter and \x7F are encoded in all rows. Query encodes #
// but not the backtick, Fragment the reverse. Path adds ?, the backtick, braces and ^ to Query;
// Userinfo adds the delimiters from / to |; Component adds $%&+, and so is the first to encode the
// percent sign itself. In the last row a space becomes + while a literal + becomes %2B, so the two
// stay distinguishable.
INSTANTIATE_TEST_SUITE_P(
    Sets, PercentEncodeTest,
    testing::Values(
        EncodeCase{EncodeSet::C0Control, false, "%01 \"#'<>?`{}^/:;=@[\\]|$%&+,!()~%C3%A9%7F"},
        EncodeCase{EncodeSet::Fragment, false,
                   "%01%20%22#'%3C%3E?%60{}^/:;=@[\\]|$%&+,!()~%C3%A9%7F"},
        EncodeCase{EncodeSet::Query, false, "%01%20%22%23'%3C%3E?`{}^/:;=@[\\]|$%&+,!()~%C3%A9%7F"},
        EncodeCase{EncodeSet::SpecialQuery, false,
                   "%01%20%22%23%27%3C%3E?`{}^/:;=@[\\]|$%&+,!()~%C3%A9%7F"},
        EncodeCase{EncodeSet::Path, false,
                   "%01%20%22%23'%3C%3E%3F%60%7B%7D%5E/:;=@[\\]|$%&+,!()~%C3%A9%7F"},
        EncodeCase{
            EncodeSet::Userinfo, false,
            "%01%20%22%23'%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!()~%C3%A9%7F"},
        EncodeCase{
            EncodeSet::Component, false,
            "%01%20%22%23'%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C!()~"
            "%C3%A9%7F"},
        EncodeCase{
            EncodeSet::FormUrlencoded, false,
            "%01%20%22%23%27%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21"
            "%28%29%7E%C3%A9%7F"},
        EncodeCase{EncodeSet::FormUrlencoded, true,
                   "%01+%22%23%27%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21"
                   "%28%29%7E%C3%A9%7F"}),
    case_name);

TEST(PercentEncode, LeavesUnreservedTextAlone) {
  EXPECT_EQ(percent_encode("plugin-window_start.dragging09AZ", EncodeSet::FormUrlencoded),
            "plugin-window_start.dragging09AZ");
  EXPECT_EQ(percent_encode("", EncodeSet::Component), "");
  // The explicit length 3 keeps the embedded NUL; built from the bare literal, the view would end
  // after "a".
  EXPECT_EQ(percent_encode(std::string_view("a\0b", 3), EncodeSet::C0Control), "a%00b");
}

struct DecodeCase {
  std::string_view input;
  std::string_view bytes;  // percent_decode
  std::string_view text;   // percent_decode_text
};

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.input; }

std::string decode_case_name(const testing::TestParamInfo<DecodeCase>& info) {
  // Inputs hold characters that test names may not contain, so the index is used; inserting a row
  // renumbers those after it.
  return "Case" + std::to_string(info.index);
}

TEST_P(PercentDecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(percent_decode(c.input), c.bytes) << c.input;
  EXPECT_EQ(percent_decode_text(c.input), c.text) << c.input;
}

// In "%%41%zz%4" the first % is followed by "%4", which is not two hex digits, so it stays and
// scanning resumes at %41, giving "A". Split literals such as "\x82" "A" stop the compiler from
// reading the A as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecodeTest,
    testing::Values(DecodeCase{"plugin%3Awindow%7Cstart_dragging", "plugin:window|start_dragging",
                               "plugin:window|start_dragging"},
                    DecodeCase{"%c3%A1", "\xC3\xA1", "\xC3\xA1"},
                    // A "%" without two hex digits after it stays as it is.
                    DecodeCase{"%%41%zz%4", "%A%zz%4", "%A%zz%4"},
                    DecodeCase{"100%", "100%", "100%"},
                    DecodeCase{"a%00b", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
                    // Ill-formed UTF-8: one U+FFFD per maximal subpart.
                    DecodeCase{"%FFx", "\xFFx", "\xEF\xBF\xBDx"},
                    DecodeCase{"%E2%82", "\xE2\x82", "\xEF\xBF\xBD"},
                    DecodeCase{"%E2%82A",
                               "\xE2\x82"
                               "A",
                               "\xEF\xBF\xBD"
                               "A"},
                    DecodeCase{"%ED%A0%80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                    DecodeCase{"%C0%AF", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    DecodeCase{"%F0%9F%98%80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    DecodeCase{"%F4%90%80%80", "\xF4\x90\x80\x80",
                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    decode_case_name);

TEST(PercentRoundTrip, ComponentEncodingDecodesBack) {
  // The text ends in a bare %, which survives only because Component turns it into %25 before
  // decoding.
  const std::string text = "Tiếp tục học / bài 12?&#%";
  EXPECT_EQ(percent_decode_text(percent_encode(text, EncodeSet::Component)), text);
}

}  // namespace
}  // namespace kelvora::base
