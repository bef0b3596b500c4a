/*
 * Checks the JSON reader and writer against a conformance suite on disk, tables of short texts and
 * generated values. Text goes through parse, which gives either a Value tree or an error whose
 * message ends in a line and column; write, write_to and quote turn values back into text. Other
 * tests take one member out as raw bytes through a ByteMember and compare the outcome with a plain
 * parse of the same text. The writer's output is compared with that of the simpler writer in
 * tests/support. Suite and sample documents come from below KELVORA_TESTDATA_DIR, which must be
 * filled for those tests.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "base/json_byte_member.h"
#include "tests/support/json_plain_writer.h"

namespace kelvora::base::json {
namespace {

// Opens in binary mode so that line ends and stray bytes reach the parser unchanged. A file that
// cannot be opened comes back as an empty string, not as a failure.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Implementation-defined cases of the suite that this reader accepts; every other
// i_ case is refused. Out-of-range numbers become doubles (huge integers) or zero
// (underflow), as JSON.parse reads them; everything that is not UTF-8, carries a
// lone surrogate or a byte-order mark, or nests deeper than 128 is refused.
const std::set<std::string> kAcceptedImplementationDefined = {
    "i_number_double_huge_neg_exp.json",   "i_number_real_underflow.json",
    "i_number_too_big_neg_int.json",       "i_number_too_big_pos_int.json",
    "i_number_very_big_negative_int.json",
};

// The first letter of a file name carries the verdict: y must be accepted, n must be refused, and
// i is left to the reader and checked against the set above.
TEST(JsonConformance, TestSuite) {
  const std::filesystem::path dir =
      std::filesystem::path(KELVORA_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  int accepted = 0, rejected = 0, implementation_defined = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string text = read_bytes(entry.path());
    const auto result = parse(text);
    // Names the file in each failure below, since the assertions themselves do not mention it.
    SCOPED_TRACE(name);
    switch (name[0]) {
      case 'y':
        ASSERT_TRUE(result.has_value()) << result.error().message;
        // Whatever is accepted writes back to text that reads to the same value.
        EXPECT_EQ(parse(write(*result)).value(), *result);
        ++accepted;
        break;
      case 'n':
        ASSERT_FALSE(result.has_value()) << write(*result);
        // Only the presence of a position is checked here; exact texts and columns are in
        // SyntaxErrorsNameProblemAndPosition.
        EXPECT_NE(result.error().message.find(" at line "), std::string::npos);
        ++rejected;
        break;
      case 'i':
        EXPECT_EQ(result.has_value(), kAcceptedImplementationDefined.contains(name))
            << (result ? write(*result) : result.error().message);
        ++implementation_defined;
        break;
      default:
        break;
    }
  }
  // Exact counts, 318 files together, so an empty or partly copied directory fails instead of
  // passing with nothing checked. They have to be changed along with the suite.
  EXPECT_EQ(accepted, 95);
  EXPECT_EQ(rejected, 188);
  EXPECT_EQ(implementation_defined, 35);
}

struct ErrorCase {
  std::string_view text;
  std::string_view message;
};

TEST(JsonReader, SyntaxErrorsNameProblemAndPosition) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e999", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.text);
    // Must stay an ASSERT: reading error() from a result that holds a value is not allowed.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
  }
}

TEST(JsonReader, NestingLimitWithoutRecursion) {
  // Builds balanced brackets, so depth is the one thing that can make the text fail: nested(2) is
  // "[[]]".
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse(nested(kMaxDepth)).has_value());
  const auto deeper = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deeper.has_value());
  // The error points at the first bracket past the limit: with 128 levels allowed, that is byte
  // 129.
  EXPECT_EQ(deeper.error().message, "recursion limit exceeded at line 1 column 129");
  // Far deeper than any stack would take: refused, not crashed.
  EXPECT_FALSE(parse(std::string(1'000'000, '[')).has_value());
  EXPECT_FALSE(parse(std::string(500'000, '{')).has_value());
}

// The spelling and the range together choose the kind. Whole numbers are unsigned up to 2^64-1, or
// signed down to -2^63 when negative, and one step past either end turns into a double. A fraction
// or an exponent makes a double even when the value is whole, as in 1.0 and 1e2. "-0" is a double
// because an integer cannot keep the sign of zero.
TEST(JsonReader, NumberKinds) {
  struct Case {
    std::string_view text;
    Kind kind;
  };
  const Case cases[] = {
      {"0", Kind::kUnsigned},
      {"18446744073709551615", Kind::kUnsigned},
      {"18446744073709551616", Kind::kDouble},
      {"-1", Kind::kSigned},
      {"-9223372036854775808", Kind::kSigned},
      {"-9223372036854775809", Kind::kDouble},
      {"1.0", Kind::kDouble},
      {"1e2", Kind::kDouble},
      {"-0", Kind::kDouble},
  };
  for (const auto& c : cases) {
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615")->as_unsigned(), 18446744073709551615ULL);
  EXPECT_EQ(parse("-9223372036854775808")->as_signed(), INT64_MIN);
  // Looks at the sign bit because -0.0 == 0.0 holds, so a plain comparison would not notice a lost
  // sign.
  EXPECT_TRUE(std::signbit(parse("-0")->as_double()));
  EXPECT_EQ(parse("1e-400")->as_double(), 0.0);
  EXPECT_EQ(parse("0.1")->as_double(), 0.1);
}

TEST(JsonReader, StringsDecodeEscapesAndKeepRawUtf8) {
  // In a raw literal the backslashes reach the JSON reader, not the C++ compiler. The pair d83d,
  // de00 joins to 0x10000 + (0x3d << 10) + 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8.
  const auto v = parse(R"(["\u00e9\ud83d\ude00\n\/\"", "Học tiếng Đức", "a\u0000b"])");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  const Array& items = v->as_array();
  EXPECT_EQ(items[0].as_string(), "\xC3\xA9\xF0\x9F\x98\x80\n/\"");
  EXPECT_EQ(items[1].as_string(), "Học tiếng Đức");
  // The length is given because a literal taken as a C string would end at the zero byte and
  // compare as "a".
  EXPECT_EQ(items[2].as_string(), std::string("a\0b", 3));
}

// Strings and whitespace are scanned many bytes at a time; whatever stops a scan
// (end quote, escape, non-ASCII, a control character, a bad byte) must be seen at
// every position in and across those blocks.
TEST(JsonReader, ScansStopAtTheRightByteAtEveryAlignment) {
  // Each n shifts the deciding byte by one place, so 40 lengths put it at every offset of a 16- or
  // 32-byte block and beyond the first one.
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string run(n, 'a');
    const std::string ws = std::string(n, ' ') + "\r\t ";  // no line break: one line
    struct Case {
      std::string text;
      std::optional<std::string> decoded;  // nullopt: refused
      std::size_t error_column = 0;
    };
    // The quote is column 1 and the run fills columns 2 to n+1, so a bad byte sits at n+2, while a
    // missing end quote is reported at the last byte, n+1. In the last case two stretches of
    // whitespace and three bytes of "x" come before the y: for n = 5, ws is 8 bytes long and the
    // column is 8 + 3 + 8 + 1 = 20.
    const Case cases[] = {
        {'"' + run + '"', run},
        {'"' + run + "\\n" + run + '"', run + '\n' + run},
        {'"' + run + "\xC3\xA9" + run + '"', run + "\xC3\xA9" + run},
        {'"' + run + "\x01" + run + '"', std::nullopt, n + 2},
        {'"' + run + "\xFF" + run + '"', std::nullopt, n + 2},
        {'"' + run + "\xE0\x80\x80" + '"', std::nullopt, n + 2},  // overlong
        {'"' + run, std::nullopt, n + 1},                         // no end quote
        {ws + "\"x\"" + ws, "x"},
        {"[" + ws + "\"x\"" + ws + "]", "x"},
        {"[" + std::string(n, '\n') + "\"x\"" + std::string(n, '\t') + "]", "x"},
        {ws + "\"x\"" + ws + "y", std::nullopt, ws.size() * 2 + 4},
    };
    for (const Case& c : cases) {
      const auto v = parse(c.text);
      if (c.decoded) {
        ASSERT_TRUE(v.has_value()) << n << ": " << v.error().message;
        // Some cases wrap the string in an array; both branches give a reference into v, so v has
        // to outlive s.
        const Value& s = v->is_array() ? v->as_array().at(0) : *v;
        EXPECT_EQ(s.as_string(), *c.decoded) << n;
      } else {
        ASSERT_FALSE(v.has_value()) << n << ": " << c.text;
        const std::string column = " column " + std::to_string(c.error_column);
        // The word " column " is part of the compared ending, so an expected 2 cannot match a
        // reported 12.
        EXPECT_TRUE(v.error().message.ends_with(column)) << n << ": " << v.error().message;
      }
    }
  }
}

// Parsing keeps both "b" members in written order, so the object has three entries, and find
// settles the duplicate by returning the last one. A key that is absent gives a null pointer.
TEST(JsonReader, ObjectsKeepOrderAndDuplicatesLookupTakesLater) {
  const auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.has_value());
  const Object& members = v->as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(v->find("b")->as_unsigned(), 3u);
  EXPECT_EQ(v->find("c"), nullptr);
}

TEST(JsonReader, ValuesRememberWhereTheyEnd) {
  const std::string text = "{\"a\": [1, \"xy\"],\n \"b\": true }";
  const auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  const Value& a = *v->find("a");
  EXPECT_EQ(text.substr(0, a.end()), "{\"a\": [1, \"xy\"]");
  EXPECT_EQ(text.substr(0, a.as_array()[1].end()), "{\"a\": [1, \"xy\"");
  const Position p = position_after(text, v->find("b")->end());
  EXPECT_EQ(p.line, 2u);
  EXPECT_EQ(p.column, 10u);
  EXPECT_EQ(v->end(), text.size());
}

// Large arrays take the reader's scratch buffer instead of a copy; whatever is
// built around them must come out whole and in order.
TEST(JsonReader, LargeArraysAtAnyDepth) {
  std::string big = "[";
  for (int i = 0; i < 40000; ++i) big += (i ? "," : "") + std::to_string(i);
  big += "]";
  // Puts the large array in four places: first in a list, after a small value, as an object member
  // and inside a nested list. The text has no whitespace and only plainly written numbers, which
  // is what allows the comparison of write's output with it below.
  std::string text = "[" + big + ",5," + big + ",{\"a\":" + big + ",\"b\":[" + big + "]}]";
  // Large enough that the reader reserves its stack up front.
  while (text.size() < (1u << 20) + 1) text = "[" + text + "," + big + "]";

  const auto value = parse(text);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ(write(*value), text);
  // Each wrapping put the former text first in a list of two, so following element 0 while the
  // size is 2 arrives at the original list of four.
  const Value* inner = &*value;
  while (inner->as_array().size() == 2) inner = &inner->as_array()[0];
  ASSERT_EQ(inner->as_array().size(), 4u);
  EXPECT_EQ(inner->as_array()[0].as_array().size(), 40000u);
  EXPECT_EQ(inner->as_array()[0].as_array()[39999], Value(39999));
  EXPECT_EQ(inner->as_array()[1], Value(5));
  EXPECT_EQ(inner->as_array()[3].find("b")->as_array()[0].as_array().size(), 40000u);
}

// Reading one member as bytes must change nothing else: the same texts are accepted
// with the same errors, and the value is the plain reader's without that member.
void expect_byte_member_agrees(const std::string& text) {
  SCOPED_TRACE(text.size() < 200 ? text : text.substr(0, 200));
  const auto plain = parse(text);
  // The member goes in as a key with no bytes; parse fills bytes in when it finds a fitting array.
  ByteMember member{"rgba", {}};
  const auto packed = parse(text, member);
  ASSERT_EQ(packed.has_value(), plain.has_value());
  if (!plain) {
    EXPECT_EQ(packed.error().message, plain.error().message);
    // A failed parse must leave no bytes behind, even if the array itself was read before the
    // fault.
    EXPECT_FALSE(member.bytes.has_value());
    return;
  }
  // Byte arrays as the plain reader sees them: unsigned integers up to 255 (a written
  // "1.0" or "-0" reads as a double).
  auto is_byte_array = [](const Value& v) {
    // An empty array does not count as bytes: it stays in the value and member.bytes stays unset.
    if (!v.is_array() || v.as_array().empty()) return false;
    for (const Value& item : v.as_array()) {
      if (item.kind() != Kind::kUnsigned || item.as_unsigned() > 255) return false;
    }
    return true;
  };
  // find returns the last of several "rgba" members, so that one alone decides whether bytes are
  // expected.
  const Value* rgba = plain->find("rgba");
  if (!plain->is_object() || rgba == nullptr || !is_byte_array(*rgba)) {
    EXPECT_FALSE(member.bytes.has_value());
  } else {
    ASSERT_TRUE(member.bytes.has_value());
    Array expected_bytes;
    for (std::uint8_t byte : *member.bytes) expected_bytes.emplace_back(byte);
    EXPECT_EQ(Value(expected_bytes), *rgba);
  }
  if (!plain->is_object()) {
    EXPECT_EQ(*packed, *plain);
    return;
  }
  Object rest;
  for (const Member& m : plain->as_object()) {
    // Drops each "rgba" member that is a byte array, not just the last. From
    // {"rgba":[1],"rgba":"x"} the first is gone and the string remains, although no bytes are
    // reported.
    if (m.key != "rgba" || !is_byte_array(m.value)) rest.push_back(m);
  }
  EXPECT_EQ(*packed, Value(rest));
}

TEST(JsonReader, ByteMemberReadsOnlyPlainByteArrays) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {R"({"a":1,"rgba":[0,1,10,99,100,255],"b":[2]})",
       std::vector<std::uint8_t>{0, 1, 10, 99, 100, 255}},
      {"{\"rgba\" : [ 7 ,\n8\t]\r}", std::vector<std::uint8_t>{7, 8}},
      {R"({"rgba":[1],"rgba":"x"})", std::nullopt},  // the later member counts
      {R"({"rgba":"x","rgba":[2]})", std::vector<std::uint8_t>{2}},
      {R"({"rgba":[1],"rgba":[2,3]})", std::vector<std::uint8_t>{2, 3}},
      {R"({"x":{"rgba":[1]}})", std::nullopt},  // top level only
      {R"([{"rgba":[1]}])", std::nullopt},
      {R"({"RGBA":[1]})", std::nullopt},
  };
  for (const Case& c : cases) {
    ByteMember member{"rgba", {}};
    ASSERT_TRUE(parse(c.text, member).has_value()) << c.text;
    // Comparing the optionals tells "no bytes" apart from wrong bytes; the call after it checks
    // what is left in the value.
    EXPECT_EQ(member.bytes, c.bytes) << c.text;
    expect_byte_member_agrees(c.text);
  }
  // Anything but a plain byte value, and every fault, goes to the general reader.
  for (const char* array :
       {"[]",     "[256]",  "[1000]",        "[2550]", "[01]",     "[00]", "[-1]",  "[-0]", "[1.0]",
        "[1e2]",  "[1E2]",  "[\"1\"]",       "[[1]]",  "[null]",   "[1,]", "[1 2]", "[1",   "[",
        "[1,2,3", "[1,,2]", "[0,1,255,256]", "{}",     "\"text\"", "12",   "[1]x",  "[1]]"}) {
    // The first text has members on both sides of the array, so the reader must carry on correctly
    // after it. The second never closes the object, so both ways of reading have to fail with the
    // same message and position.
    expect_byte_member_agrees(std::string(R"({"a":1,"rgba":)") + array + R"(,"b":2})");
    expect_byte_member_agrees(std::string(R"({"rgba":)") + array);
  }
  // A million values take a megabyte: the 512 x 512 image a page sends.
  std::string image = R"({"rgba":[)";
  // 31 is odd, so i * 31 modulo 256 runs through all 256 byte values before repeating, which mixes
  // numbers of one, two and three digits.
  for (int i = 0; i < 512 * 512 * 4; ++i) image += (i ? "," : "") + std::to_string((i * 31) & 0xff);
  image += R"(],"width":512,"height":512})";
  ByteMember member{"rgba", {}};
  const auto value = parse(image, member);
  ASSERT_TRUE(value.has_value());
  ASSERT_TRUE(member.bytes.has_value());
  ASSERT_EQ(member.bytes->size(), 512u * 512 * 4);
  // 12345 * 31 = 382695, whose low byte is 231; a dropped or doubled element before it would shift
  // the sequence.
  EXPECT_EQ((*member.bytes)[12345], (12345 * 31) & 0xff);
  EXPECT_EQ(write(*value), R"({"width":512,"height":512})");
}

// Every text of the conformance suite as the member's value reads the same both ways.
// A posted command holds its arguments one level down, in "payload".
TEST(JsonReader, ByteMemberInsideAParentMember) {
  // rest is the text expected once the member is gone, so each case also pins down what must stay
  // in place.
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string rest;
  };
  const Case cases[] = {
      {R"({"cmd":"x","payload":{"w":1,"rgba":[1,2,255]},"k":"v"})",
       std::vector<std::uint8_t>{1, 2, 255}, R"({"cmd":"x","payload":{"w":1},"k":"v"})"},
      {R"({"rgba":[1],"payload":{}})", std::nullopt, R"({"rgba":[1],"payload":{}})"},
      {R"({"payload":{"x":{"rgba":[1]}}})", std::nullopt, R"({"payload":{"x":{"rgba":[1]}}})"},
      {R"({"payload":[{"rgba":[1]}]})", std::nullopt, R"({"payload":[{"rgba":[1]}]})"},
      {R"({"other":{"rgba":[1]}})", std::nullopt, R"({"other":{"rgba":[1]}})"},
      // Only the last "payload" counts, as with Value::find.
      {R"({"payload":{"rgba":[1]},"payload":{"w":2}})", std::nullopt,
       R"({"payload":{},"payload":{"w":2}})"},
      {R"({"payload":{"rgba":"x"},"payload":{"rgba":[3]}})", std::vector<std::uint8_t>{3},
       R"({"payload":{"rgba":"x"},"payload":{}})"},
  };
  for (const Case& c : cases) {
    // The third field names the parent. With it set, only an "rgba" directly inside a top-level
    // "payload" is taken; one at the top level stays in the value.
    ByteMember member{"rgba", {}, "payload"};
    const auto value = parse(c.text, member);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(member.bytes, c.bytes) << c.text;
    // An earlier "payload" loses its byte array too, though a later one replaces its bytes:
    // {"rgba":[1]} followed by {"w":2} leaves {} and {"w":2}.
    EXPECT_EQ(write(*value), c.rest) << c.text;
  }
  ByteMember member{"rgba", {}, "payload"};
  // The inner object is complete and the outer one is not, so the bytes have been seen by the time
  // the error occurs and must still not be handed over.
  EXPECT_EQ(parse(R"({"payload":{"rgba":[1,2]})", member).error().message,
            parse(R"({"payload":{"rgba":[1,2]})").error().message);
  EXPECT_FALSE(member.bytes.has_value());
}

TEST(JsonReader, ByteMemberAgreesOnTheConformanceSuite) {
  const std::filesystem::path dir =
      std::filesystem::path(KELVORA_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string text = read_bytes(entry.path());
    expect_byte_member_agrees(R"({"rgba":)" + text + "}");
    // Here a good array comes first, so its bytes must give way to whatever the suite's text turns
    // out to be.
    expect_byte_member_agrees(R"({"rgba":[1,2],"rgba":)" + text + R"(,"c":3})");
    ++files;
  }
  // Keeps the test from passing on an empty directory, where the loop would check nothing.
  EXPECT_GT(files, 300);
}

TEST(JsonWriter, EscapesAsJavaScriptDoes) {
  EXPECT_EQ(quote(std::string("\"\\\b\f\n\r\t\x01\x1f\x7f/\0", 12)),
            "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\\u0000\"");
  // Bytes from 0x80 up go out as they are, well-formed or not.
  EXPECT_EQ(quote("Đức \xE2\x80\xA8 \xED\xA0\x80 \xFF"), "\"Đức \xE2\x80\xA8 \xED\xA0\x80 \xFF\"");
}

TEST(JsonWriter, NumbersExactAndShortest) {
  // Integers keep all their digits, and a whole double loses its fraction, so 5.0 becomes 5. JSON
  // has no spelling for NaN or infinity, so those become null.
  Value v = Value::array({Value(std::uint64_t{18446744073709551615ULL}), Value(INT64_MIN), 0.1,
                          1e21, 1e-7, 5.0, -0.0, 1.0 / 3, NAN, INFINITY});
  EXPECT_EQ(write(v),
            "[18446744073709551615,-9223372036854775808,0.1,1e+21,1e-7,5,-0,0.3333333333333333,"
            "null,null]");
  // The shorter spelling wins. 1e20 takes five characters with an exponent, but
  // 123456789012345680000 needs 21 digits written out against 22 characters for
  // 1.2345678901234568e+20. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the
  // literal is already 2^53 before it is written.
  const std::pair<double, std::string_view> forms[] = {
      {1e-10, "1e-10"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {-1e-7, "-1e-7"},
      {1e100, "1e+100"},
      {1e20, "1e+20"},
      {123456789012345680000.0, "123456789012345683968"},
      {9007199254740993.0, "9007199254740992"},
      {1.2e-6, "1.2e-6"},
      {-2.5e-8, "-2.5e-8"},
      {100.0, "100"},
      {0.0, "0"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {-NAN, "null"},
      {-INFINITY, "null"},
  };
  for (const auto& [d, text] : forms) EXPECT_EQ(write(Value(d)), text) << d;
  // Short output must still read back to the identical double, including the smallest normal, a
  // subnormal and the largest finite value.
  for (double d : {0.1, 1.0 / 3, 2.2250738585072014e-308, 4.9e-324, 1.7976931348623157e308,
                   123456789.123456789}) {
    EXPECT_EQ(parse(write(Value(d)))->as_double(), d);
  }
}

// What the writer gives is what pages receive: it must stay, byte for byte, what
// the plain one-append-per-piece writer gives, on real documents and on generated
// values with every kind of number and escape, written alone and after other text.
TEST(JsonWriter, SameBytesAsThePlainWriter) {
  std::vector<Value> values;
  const std::filesystem::path data(KELVORA_TESTDATA_DIR);
  for (const auto& entry :
       std::filesystem::directory_iterator(data / "json-test-suite" / "test_parsing")) {
    // Texts the reader refuses are passed over; there is no value to write.
    if (auto v = parse(read_bytes(entry.path()))) values.push_back(std::move(*v));
  }
  for (const char* name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
    auto v = parse(read_bytes(data / "json-bench" / name));
    ASSERT_TRUE(v.has_value()) << name;
    values.push_back(std::move(*v));
  }
  // By the conformance test's numbers, 95 y files and five i files are accepted; with three sample
  // documents that makes 103.
  EXPECT_GT(values.size(), 100U);

  // The seed is fixed and the engine's sequence is set by the standard, so a failure comes back on
  // the next run. Values are drawn with % because the standard distributions may differ between
  // libraries.
  std::mt19937_64 random(7);
  // The zero byte needs its length spelled out, or the view would be empty. Lone 0x80 and 0xFF are
  // not valid UTF-8 and must pass through as they are.
  const std::string_view pieces[] = {
      "a",    "Kelvora ", "\"",   "\\",           "/",
      "\n",   "\t",       "\x01", "\x1f",         std::string_view("\0", 1),
      "\x7f", "\xC3\xA9", "ứ",    "\xE2\x80\xA8", "\xFF",
      "\x80", " "};
  const auto text = [&] {
    std::string s;
    for (auto n = random() % 48; n > 0; --n) s += pieces[random() % std::size(pieces)];
    return s;
  };
  // Case 3 gives thousandths from -1000 to 1000. The default case keeps 53 bits, which a double
  // holds exactly, and scales them by 2^-150 to 2^49.
  const auto number = [&]() -> Value {
    const auto bits = random();
    switch (random() % 5) {
      case 0:
        return Value(bits);
      case 1:
        return Value(static_cast<std::int64_t>(bits));
      case 2:
        return Value(std::bit_cast<double>(bits));  // any double, NaN and infinities too
      case 3:
        return Value(static_cast<double>(bits % 2'000'001) / 1000 - 1000);
      default:
        return Value(
            std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 200) - 150));
    }
  };
  // A std::function because the lambda calls itself. Past depth 3 only the first five picks
  // remain, none of them a container, so the recursion ends at depth 4.
  const std::function<Value(int)> generated = [&](int depth) -> Value {
    const auto pick = depth > 3 ? random() % 5 : random() % 7;
    switch (pick) {
      case 0:
        return Value();
      case 1:
        return Value(random() % 2 == 0);
      case 2:
      case 3:
        return number();
      case 4:
        return Value(text());
      case 5: {
        Value a = Value::array();
        for (auto n = random() % 12; n > 0; --n) a.push_back(generated(depth + 1));
        return a;
      }
      default: {
        Value o = Value::object();
        for (auto n = random() % 12; n > 0; --n) {
          // Appends straight to the members, so repeated keys survive, which set would have
          // replaced. Braces evaluate left to right, which fixes the order of the draws for key
          // and value.
          o.as_object().push_back(Member{text(), generated(depth + 1)});
        }
        return o;
      }
    }
  };
  for (int i = 0; i < 3000; ++i) values.push_back(generated(0));
  // One long string of nothing but escapes: six bytes out for each byte in.
  values.emplace_back(std::string(300'000, '\x02'));

  for (const Value& v : values) {
    const std::string expected = testing::plain_write(v);
    ASSERT_EQ(write(v), expected);
    // Appended after text of its own, into a string with no room to spare or some.
    std::string out = "prefix";
    out.shrink_to_fit();
    // write_to must add to the text already there and keep it intact when the string has to move
    // to larger storage.
    write_to(out, v);
    ASSERT_EQ(out, "prefix" + expected);
    out.assign("[");
    out.reserve(expected.size() / 2);
    write_to(out, v);
    ASSERT_EQ(out, "[" + expected);
  }
}

// The writer copies and checks string text 16 bytes at a time; a byte to escape, or
// one not to, must come out right at every place in and across those blocks.
TEST(JsonWriter, EscapesAtEveryPlaceOfABlock) {
  // 0x1f is the last control character and the space right after it needs no escape. 0x80 and 0xff
  // are negative where char is signed, so a signed comparison with 0x20 would wrongly escape them.
  const char bytes[] = {'"', '\\', '\0', '\n', '\x1f', ' ', '\x7f', '\x80', '\xff'};
  // Lengths up to 49 cover three full blocks and one byte over, with the odd byte tried at each
  // place.
  for (std::size_t n = 1; n < 50; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (const char byte : bytes) {
        std::string s(n, 'a');
        s[at] = byte;
        std::string expected;
        testing::plain_quote_to(expected, s);
        ASSERT_EQ(quote(s), expected) << n << " " << at << " " << int(byte);
      }
    }
    // The most a string can grow: each byte turns into six, so 49 bytes become 294 plus the two
    // quotes.
    const std::string all(n, '\x01');
    ASSERT_EQ(
        quote(all), '"' + [&] {
          std::string e;
          for (std::size_t i = 0; i < n; ++i) e += "\\u0001";
          return e;
        }() + '"');
  }
}

TEST(JsonWriter, CompactRoundTrip) {
  const std::string text = R"({"a":[1,-2,1.5,"x",true,false,null,{}],"b":{"c":[]}})";
  const auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write(*v), text);
}

TEST(JsonValue, BuildAndCompare) {
  // Setting "name" again replaces its value in place, so it is still written first, unlike parsed
  // duplicates, which are both kept.
  Value v;
  v.set("name", "Kelvora");
  v.set("n", 3);
  v.set("name", "Kelvora Desktop");
  v.set("list", Value::array({1, "two"}));
  EXPECT_EQ(write(v), R"({"name":"Kelvora Desktop","n":3,"list":[1,"two"]})");
  // Numbers compare by value across kinds. -1 and 2^64-1 have the same 64 bits, so comparing them
  // after a cast would wrongly call them equal.
  EXPECT_EQ(Value(3), Value(3.0));
  EXPECT_NE(Value(3), Value(3.5));
  EXPECT_NE(Value(-1), Value(std::uint64_t{18446744073709551615ULL}));
  EXPECT_NE(Value("1"), Value(1));
}

}  // namespace
}  // namespace kelvora::base::json
