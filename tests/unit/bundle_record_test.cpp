/*
 * Checks which package format a record is read as, with "app" as the answer for a record that is
 * not an exact, lower-case known name.
 */
#include "src/bundle_record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kelvora::shell {
namespace {

TEST(BundleRecord, NamesOnlyTheKnownFormats) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs. Text from the first NUL on is ignored, so "\0deb" reads
  // as empty.
  const std::pair<std::string, std::string> cases[] = {
      {"deb"s, "deb"},
      {"rpm\0\0\0\0"s, "rpm"},
      {"appimage"s, "appimage"},
      {"msi"s, "msi"},
      {"nsis\0garbage"s, "nsis"},
      {"app"s, "app"},
      {""s, "app"},
      {"DEB"s, "app"},
      {"deb "s, "app"},
      {"debian"s, "app"},
      {"\0deb"s, "app"},
  };
  for (const auto& [record, type] : cases) {
    EXPECT_EQ(bundle_type_from_record(record), type) << record;
  }
  // The unit test program is not stamped.
  EXPECT_EQ(recorded_bundle_type(), "app");
}

}  // namespace
}  // namespace kelvora::shell
