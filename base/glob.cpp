#include "base/glob.h"

#include <fnmatch.h>
#include <locale.h>

#include <utility>

namespace kelvora::base {
namespace {

// A UTF-8 locale for fnmatch, so that `?` and classes see code points even when the
// process still runs in the "C" locale. Made once and kept for the process.
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{});
  return locale;
}

class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(locale_t locale)
      : previous_(locale != locale_t{} ? uselocale(locale) : locale_t{}) {}
  ~ScopedThreadLocale() {
    if (previous_ != locale_t{}) uselocale(previous_);
  }
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

Glob::Glob(std::string pattern)
    : pattern_(std::move(pattern)),
      literal_(pattern_.find_first_of("*?[\\") == std::string::npos) {}

bool Glob::matches(std::string_view label) const {
  if (literal_) return label == pattern_;
  // fnmatch reads C strings: an embedded NUL would silently cut either side short.
  if (label.find('\0') != std::string_view::npos || pattern_.find('\0') != std::string::npos) {
    return false;
  }
  const std::string text(label);
  ScopedThreadLocale utf8(utf8_locale());
  return fnmatch(pattern_.c_str(), text.c_str(), 0) == 0;
}

}  // namespace kelvora::base
