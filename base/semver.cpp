/*
 * Parses semantic version text into its parts and writes them back. Parsing cuts off the build
 * metadata, then the pre-release, and splits what remains into exactly three numbers. The numbers
 * are checked before the identifier lists, so a text with several mistakes reports the one in its
 * core first.
 */
#include "base/semver.h"

#include <charconv>
#include <string>

namespace kelvora::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text, so callers rule that out first.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty() || !all_digits(part)) {
    return fail("invalid " + std::string(what) + " version number `" + std::string(part) + "`");
  }
  // A lone "0" is valid, while "01" is not.
  if (part.size() > 1 && part[0] == '0') {
    return fail(std::string(what) + " version number `" + std::string(part) +
                "` has a leading zero");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only digits get this far, so a failure here means the number does not fit in 64 bits.
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail(std::string(what) + " version number `" + std::string(part) + "` is too large");
  }
  return value;
}

// Pre-release identifiers that are numeric may not have leading zeros; build
// identifiers may.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  const char* what = pre_release ? "pre-release" : "build metadata";
  while (true) {
    auto dot = text.find('.');
    std::string_view id = text.substr(0, dot);
    if (id.empty()) return fail("empty " + std::string(what) + " identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return fail("invalid character `" + std::string(1, c) + "` in " + what + " identifier `" +
                    std::string(id) + "`");
      }
    }
    // Rejects "01" but accepts "0" and "01a", which is not numeric.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return fail("numeric pre-release identifier `" + std::string(id) + "` has a leading zero");
    }
    out.emplace_back(id);
    // Leaving only after the last piece is checked makes a trailing dot an error: "a." yields "a",
    // then an empty identifier.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  std::string_view build;
  std::string_view pre;
  bool has_build = false;
  bool has_pre = false;
  // The plus is split off before the dash because build metadata may contain hyphens: "1.0.0+a-b"
  // has no pre-release. A second plus stays in the build text and fails there as an invalid
  // character.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((dot == std::string_view::npos) != (i == 2)) {
      return fail("version `" + std::string(text) + "` is not of the form MAJOR.MINOR.PATCH");
    }
    parts[i] = core.substr(0, dot);
    if (i < 2) core.remove_prefix(dot + 1);
  }
  auto major = KELVORA_TRY(parse_number(parts[0], "major"));
  auto minor = KELVORA_TRY(parse_number(parts[1], "minor"));
  auto patch = KELVORA_TRY(parse_number(parts[2], "patch"));
  version.major = major;
  version.minor = minor;
  version.patch = patch;

  // The flag, not the text, decides, so "1.0.0-" fails on an empty identifier instead of passing
  // as "1.0.0".
  if (has_pre) {
    auto ids = KELVORA_TRY(parse_identifiers(pre, true));
    version.pre = std::move(ids);
  }
  if (has_build) {
    auto ids = KELVORA_TRY(parse_identifiers(build, false));
    version.build = std::move(ids);
  }
  return version;
}

std::string to_string(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  for (std::size_t i = 0; i < version.pre.size(); ++i) {
    out += i == 0 ? '-' : '.';
    out += version.pre[i];
  }
  for (std::size_t i = 0; i < version.build.size(); ++i) {
    out += i == 0 ? '+' : '.';
    out += version.build[i];
  }
  return out;
}

}  // namespace kelvora::base
