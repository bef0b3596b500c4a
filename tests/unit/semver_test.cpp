/*
 * Checks the version parser from three sides: the fields of a plain version, the identifier lists
 * and the way back to text for a longer one, and a table of malformed texts that must be refused.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace kelvora::base {
namespace {

TEST(SemVer, ParsesTheShippedVersion) {
  auto v = parse_semver("0.2.0");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_TRUE(v->build.empty());
}

TEST(SemVer, ParsesPreReleaseAndBuild) {
  auto v = parse_semver("1.0.0-alpha.1+001.sha-5114f85");
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->pre, (std::vector<std::string>{"alpha", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"001", "sha-5114f85"}));
  EXPECT_EQ(to_string(*v), "1.0.0-alpha.1+001.sha-5114f85");
  // A hyphen after the first one belongs to the identifier.
  auto hyphens = parse_semver("1.2.3-x-y-z.--");
  ASSERT_TRUE(hyphens.has_value());
  EXPECT_EQ(hyphens->pre, (std::vector<std::string>{"x-y-z", "--"}));
  // This is 2^64 - 1, the largest number a 64-bit field holds. The refusal table below has the
  // next one up, which must fail and not wrap round to 0.
  EXPECT_EQ(parse_semver("18446744073709551615.0.0")->major, 18446744073709551615u);
}

TEST(SemVer, RefusesMalformedVersions) {
  // `1.2.3-01` is refused for the leading zero of a numeric pre-release identifier, although the
  // build part `001` above is accepted.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a+b", "v1.2.3",
                           " 1.2.3", "1.-2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace kelvora::base
