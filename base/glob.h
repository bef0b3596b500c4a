#pragma once

#include <string>
#include <string_view>

namespace kelvora::base {

// A label pattern in fnmatch(3) syntax: `*` any run of characters, `?` one character,
// `[...]` a bracket class, `\` quotes the next character. Prepared once, matched many
// times; a pattern without any of these characters is compared as a plain string.
// Matching works on UTF-8 code points whatever the process locale is, and a
// malformed class simply matches nothing, as fnmatch treats it.
class Glob {
 public:
  explicit Glob(std::string pattern);

  bool matches(std::string_view label) const;
  const std::string& pattern() const noexcept { return pattern_; }
  bool is_literal() const noexcept { return literal_; }

 private:
  std::string pattern_;
  bool literal_;
};

}  // namespace kelvora::base
