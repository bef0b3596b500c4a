#include "base/glob.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kelvora::base {
namespace {

TEST(Glob, MatchesLabels) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "any label/with slash", true},
      {"*", ".hidden", true},  // no special rule for a leading dot
      {"main-*", "main-1", true},
      {"main-*", "main", false},
      {"*-view", "a/b-view", true},  // '/' is an ordinary character in labels
      {"win?", "win1", true},
      {"win?", "win", false},
      {"win?", "win12", false},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"w[!0-9]", "wx", true},
      {"w[!0-9]", "w7", false},
      {"w[[:upper:]]", "wQ", true},
      {"w[[:upper:]]", "wq", false},
      {"a\\*", "a*", true},  // a quoted metacharacter is literal
      {"a\\*", "ab", false},
      {"?", "é", true},  // one character is one code point, not one byte
      {"[é]x", "éx", true},
      {"w[[:nope:]]", "wq", false},  // a malformed class matches nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Glob(std::string(c.pattern)).matches(c.label), c.matches)
        << "pattern '" << c.pattern << "' label '" << c.label << "'";
  }
}

TEST(Glob, LiteralPatternsCompareAsStrings) {
  const Glob literal("main window");
  EXPECT_TRUE(literal.is_literal());
  EXPECT_TRUE(literal.matches("main window"));
  // Bytes fnmatch could not see past are still compared.
  const Glob with_nul(std::string("a\0b", 3));
  EXPECT_TRUE(with_nul.matches(std::string_view("a\0b", 3)));
  EXPECT_FALSE(with_nul.matches("a"));
  for (const char* pattern : {"a*", "a?", "a[b]", "a\\b"}) {
    EXPECT_FALSE(Glob(pattern).is_literal()) << pattern;
  }
}

TEST(Glob, LabelWithEmbeddedNulIsNotCutShort) {
  // fnmatch would stop at the NUL and call "ab\0" a match for "a?".
  const std::string_view label("ab\0", 3);
  EXPECT_FALSE(Glob("a?").matches(label));
  EXPECT_FALSE(Glob("ab").matches(label));
  EXPECT_FALSE(Glob("*").matches(label));
}

TEST(Glob, IgnoresTheProcessLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  const bool one_code_point = Glob("?").matches("é");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(one_code_point);
}

}  // namespace
}  // namespace kelvora::base
