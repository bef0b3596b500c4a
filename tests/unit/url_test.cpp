#include "base/url.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"

namespace kelvora::base {
namespace {

std::string read_text(const std::string& name) {
  std::ifstream in(std::filesystem::path(KELVORA_TESTDATA_DIR) / "wpt" / name, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

json::Value read_json(const std::string& name) {
  auto value = json::parse(read_text(name));
  EXPECT_TRUE(value.has_value()) << name << ": " << value.error().message;
  return value ? *value : json::Value();
}

// The input as it shows in a failure report: controls and non-ASCII escaped.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

Result<Url> parse_case(const json::Value& test) {
  const json::Value* base = test.find("base");
  const std::string input = text_member(test, "input");
  if (base == nullptr || base->is_null()) return Url::parse(input);
  return Url::parse(input, std::string_view(base->as_string()));
}

// The component getters compared with the data's expectations; the empty string when
// every expectation holds, otherwise what differs.
std::string component_mismatches(const json::Value& test, const Url& url) {
  const std::pair<const char*, std::string_view> components[] = {
      {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
      {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},
  };
  std::string out;
  for (const auto& [key, actual] : components) {
    const json::Value* expected = test.find(key);
    if (expected == nullptr || !expected->is_string()) {
      out += std::string(key) + " missing from the data; ";
    } else if (expected->as_string() != actual) {
      out += std::string(key) + " is " + shown(actual) + ", expected " +
             shown(expected->as_string()) + "; ";
    }
  }
  if (const json::Value* origin = test.find("origin"); origin != nullptr) {
    const std::string actual = url.origin().serialize();
    if (actual != origin->as_string()) {
      out += "origin is " + shown(actual) + ", expected " + shown(origin->as_string()) + "; ";
    }
  }
  return out;
}

TEST(UrlConformance, UrlTestData) {
  const json::Value data = read_json("urltestdata.json");
  ASSERT_TRUE(data.is_array());
  int successes = 0, failures = 0;
  for (const json::Value& test : data.as_array()) {
    if (!test.is_object()) continue;
    const std::string input = text_member(test, "input");
    const json::Value* base = test.find("base");
    SCOPED_TRACE("input " + shown(input) + " base " +
                 (base != nullptr && base->is_string() ? shown(base->as_string()) : "null"));
    const auto url = parse_case(test);
    if (test.find("failure") != nullptr) {
      EXPECT_FALSE(url.has_value()) << "parsed to " << shown(url->href());
      // An input refused without a base also cannot serve as a base.
      if ((base == nullptr || base->is_null()) && test.find("relativeTo") == nullptr) {
        EXPECT_FALSE(Url::parse("https://example.org/", std::string_view(input)).has_value());
      }
      ++failures;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(component_mismatches(test, *url), "");
    // The serialisation reads back to itself.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *url);
    ++successes;
  }
  // The data set's own counts, so that a reader problem cannot pass as an empty run.
  EXPECT_EQ(successes, 593);
  EXPECT_EQ(failures, 273);
}

TEST(UrlConformance, PercentEncodingUtf8Cases) {
  const json::Value data = read_json("percent-encoding.json");
  ASSERT_TRUE(data.is_array());
  int cases = 0;
  for (const json::Value& test : data.as_array()) {
    if (!test.is_object()) continue;
    const std::string input = text_member(test, "input");
    const std::string expected = text_member(*test.find("output"), "utf-8");
    SCOPED_TRACE("input " + shown(input));
    // As in a document: the query and the fragment of one address.
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->search(), "?" + expected);
    EXPECT_EQ(url->hash(), "#" + expected);
    ++cases;
  }
  EXPECT_EQ(cases, 6);
}

struct HostOutcome {
  bool matches = false;
  std::string detail;
};

// Checks one domain to ASCII case the way the web-platform harness does: as the host
// of "https://<input>/x".
HostOutcome check_host(const std::string& input, const json::Value& output) {
  const auto url = Url::parse("https://" + input + "/x");
  if (output.is_null()) {
    if (url) return {false, "parsed to " + shown(url->href()) + ", expected failure"};
    return {true, {}};
  }
  const std::string& expected = output.as_string();
  if (!url) return {false, "failed (" + url.error().message + "), expected " + shown(expected)};
  if (url->host() != expected || url->hostname() != expected || url->pathname() != "/x" ||
      url->href() != "https://" + expected + "/x") {
    return {false, "gave " + shown(url->href()) + ", expected host " + shown(expected)};
  }
  return {true, {}};
}

// ICU 72 applies the RFC 5893 Bidi rule to the all-digit label "1" of a domain that
// has a right-to-left label; the later UTS #46 revision the data follows accepts it.
const std::set<std::string> kIcu72ToAsciiExceptions = {"1.\u064A"};

TEST(UrlConformance, ToAscii) {
  const json::Value data = read_json("toascii.json");
  ASSERT_TRUE(data.is_array());
  int cases = 0, known = 0;
  for (const json::Value& test : data.as_array()) {
    if (!test.is_object()) continue;
    const std::string input = text_member(test, "input");
    const HostOutcome outcome = check_host(input, *test.find("output"));
    ++cases;
    if (kIcu72ToAsciiExceptions.contains(input)) {
      EXPECT_FALSE(outcome.matches) << "known ICU 72 exception now passes: " << shown(input);
      ++known;
      continue;
    }
    EXPECT_TRUE(outcome.matches) << "input " << shown(input) << ": " << outcome.detail;
  }
  EXPECT_EQ(cases, 47);
  EXPECT_EQ(known, static_cast<int>(kIcu72ToAsciiExceptions.size()));
}

// Code points whose UTS #46 status changed with Unicode 15.1, after ICU 72's Unicode
// 15.0 data: Georgian capitals, U+1E9E, U+2132, U+2183 and U+04C0 became mapped
// (ICU 72 still refuses them or maps U+1E9E to "ss"), the Hangul and Khmer fillers and
// musical formatting marks became ignored, five CJK compatibility ideographs mapped.
bool has_code_point_changed_after_unicode_15(std::string_view utf8) {
  constexpr std::pair<char32_t, char32_t> kChanged[] = {
      {0x04C0, 0x04C0},   {0x10A0, 0x10C5},   {0x10C7, 0x10C7},   {0x10CD, 0x10CD},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x1E9E, 0x1E9E},   {0x2132, 0x2132},
      {0x2183, 0x2183},   {0x3164, 0x3164},   {0xFFA0, 0xFFA0},   {0x1D173, 0x1D17A},
      {0x2F868, 0x2F868}, {0x2F874, 0x2F874}, {0x2F91F, 0x2F91F}, {0x2F95F, 0x2F95F},
      {0x2F9BF, 0x2F9BF},
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    for (const auto& [lo, hi] : kChanged) {
      if (cp >= lo && cp <= hi) return true;
    }
    i += n;
  }
  return false;
}

// The cases that ICU 72 decides differently from the data because of those changes.
// Each still has to fail, and their number is pinned, so an ICU update or a parser
// change that moves any of them shows here.
constexpr int kIcu72IdnaExceptions = 71;

// The data carries two lone surrogate escapes, which the JSON reader refuses. A
// browser turns a lone surrogate of a URL string into U+FFFD before parsing, so the
// text gets exactly that replacement before it is read.
std::string replace_lone_surrogate_escapes(std::string text, int& replaced) {
  static const std::regex kLone(
      R"(\\u[dD][89abAB][0-9a-fA-F]{2}(?!\\u[dD][c-fC-F][0-9a-fA-F]{2}))");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), kLone);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out.append(text, last, static_cast<std::size_t>(it->position()) - last);
    out += "\\uFFFD";
    last = static_cast<std::size_t>(it->position() + it->length());
    ++replaced;
  }
  out.append(text, last);
  return out;
}

TEST(UrlConformance, IdnaTestV2) {
  int replaced = 0;
  const auto data =
      json::parse(replace_lone_surrogate_escapes(read_text("IdnaTestV2.json"), replaced));
  ASSERT_TRUE(data.has_value()) << data.error().message;
  EXPECT_EQ(replaced, 2);
  int cases = 0, passed = 0, known = 0, empty = 0;
  for (const json::Value& test : data->as_array()) {
    if (!test.is_object()) continue;
    ++cases;
    const std::string input = text_member(test, "input");
    // An empty host cannot be written into a URL (the web-platform harness skips it too).
    if (input.empty()) {
      ++empty;
      continue;
    }
    const HostOutcome outcome = check_host(input, *test.find("output"));
    if (!outcome.matches && has_code_point_changed_after_unicode_15(input)) {
      ++known;
      continue;
    }
    EXPECT_TRUE(outcome.matches) << "input " << shown(input) << " (" << text_member(test, "comment")
                                 << "): " << outcome.detail;
    if (outcome.matches) ++passed;
  }
  EXPECT_EQ(cases, 2622);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(known, kIcu72IdnaExceptions);
  std::printf("IdnaTestV2: %d cases, %d passed, %d known ICU 72 exceptions, %d empty inputs\n",
              cases, passed, known, empty);
}

TEST(Url, DeepLinkComponents) {
  const auto url = Url::parse("kelvora://lesson/12?tab=vocab#x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "kelvora");
  EXPECT_EQ(url->hostname(), "lesson");
  EXPECT_EQ(url->host_kind(), HostKind::Opaque);
  EXPECT_EQ(url->pathname(), "/12");
  EXPECT_EQ(url->query(), "tab=vocab");
  EXPECT_EQ(url->fragment(), "x");
  EXPECT_FALSE(url->port_number().has_value());
  EXPECT_FALSE(url->is_special());
  EXPECT_TRUE(url->origin().opaque);
  EXPECT_EQ(url->origin().serialize(), "null");
}

TEST(Url, QueryAndFragmentTellAbsentFromEmpty) {
  const auto empty = Url::parse("https://kelvora.app/chat?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  const auto absent = Url::parse("https://kelvora.app/chat");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->query().has_value());
  EXPECT_FALSE(absent->fragment().has_value());
  EXPECT_NE(*empty, *absent);
}

TEST(Url, CopiesCompareBySerialisation) {
  const auto a = Url::parse("HTTPS://Kelvora.APP:443/chat/../chat");
  const auto b = Url::parse("https://kelvora.app/chat");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  Url copy = *a;
  EXPECT_EQ(copy, *b);
  EXPECT_EQ(copy.pathname(), "/chat");
  copy = *Url::parse("https://kelvora.app/other");
  EXPECT_NE(copy, *b);
  EXPECT_EQ(a->pathname(), "/chat");  // the original is untouched
}

TEST(Url, OriginTuple) {
  const auto page = Url::parse("https://kelvora.app/chat");
  const auto other_path = Url::parse("https://user:pw@kelvora.app:443/x?y#z");
  const auto other_port = Url::parse("https://kelvora.app:8443/chat");
  const auto dev = Url::parse("http://localhost:9003/chat");
  ASSERT_TRUE(page && other_path && other_port && dev);
  EXPECT_TRUE(same_origin(page->origin(), other_path->origin()));
  EXPECT_FALSE(same_origin(page->origin(), other_port->origin()));
  EXPECT_EQ(other_port->origin().serialize(), "https://kelvora.app:8443");
  EXPECT_EQ(dev->origin().serialize(), "http://localhost:9003");
  EXPECT_EQ(dev->origin().port, 9003);
  // An opaque origin is not even the same as itself.
  const auto file = Url::parse("file:///home/u/index.html");
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(same_origin(file->origin(), file->origin()));
}

struct RefusedCase {
  std::string_view input;
  std::string_view reason;  // part of the error text
};

TEST(Url, RefusalsNameTheReason) {
  const RefusedCase cases[] = {
      {"no-scheme", "missing scheme"},
      {"https://exa mple.org/", "forbidden"},
      {"http://a:99999999999999999999999/", "port out of range"},
      {"http://a:8o/", "invalid port"},
      {"https://user@/", "host"},
      {"http://[1::2::3]/", "IPv6"},
      {"http://1.2.3.256/", "IPv4"},
      {"https://a\xE2\x80\x8D"
       "b.example/",
       "internationalized"},  // ZWJ between letters
  };
  for (const RefusedCase& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_FALSE(url.has_value()) << c.input << " parsed to " << url->href();
    EXPECT_NE(url.error().message.find(c.reason), std::string::npos)
        << c.input << ": " << url.error().message;
  }
  const auto bad_base = Url::parse("chat", std::string_view("not a base"));
  ASSERT_FALSE(bad_base.has_value());
  EXPECT_TRUE(bad_base.error().message.starts_with("invalid base URL")) << bad_base.error().message;
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacters) {
  const auto url = Url::parse("https://kelvora.app/b\xE0i?q=\xFF#\xC3");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://kelvora.app/b%EF%BF%BDi?q=%EF%BF%BD#%EF%BF%BD");
}

TEST(Url, JoinsPathsAgainstTheBase) {
  const auto base = Url::parse("https://kelvora.app/chat/lesson?tab=1#top");
  ASSERT_TRUE(base.has_value());
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "https://kelvora.app/chat/index.html"},
      {"/assets/a b.png", "https://kelvora.app/assets/a%20b.png"},
      {"../../../x", "https://kelvora.app/x"},
      {"?tab=2", "https://kelvora.app/chat/lesson?tab=2"},
      {"#end", "https://kelvora.app/chat/lesson?tab=1#end"},
      {"//cdn.kelvora.app/s.js", "https://cdn.kelvora.app/s.js"},
      {"kelvora://lesson/3", "kelvora://lesson/3"},
  };
  for (const auto& [input, expected] : cases) {
    const auto url = Url::parse(input, *base);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), expected) << input;
  }
}

}  // namespace
}  // namespace kelvora::base
