/*
 * Fixes which date texts parse_offset_date_time reads and which moment it makes of them. One table
 * lists accepted texts with their UTC milliseconds and offset, the other lists texts that must
 * give no value. The moment is the written time minus the offset: 17:00 at +07:00 is 10:00Z.
 */
#include "base/offset_date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvora::base {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

// Milliseconds since the epoch of 2025-03-01T10:00:00Z.
constexpr std::int64_t kTen = 1740823200000;

// The offset is kept beside the moment, in minutes and with its sign: 06:30 at -03:30 gives -210
// and the moment 10:00Z.
TEST(OffsetDateTime, ReadsTheExtendedFormsWithTheirOffset) {
  const struct {
    const char* text;
    std::int64_t utc_ms;
    int offset_minutes;
  } cases[] = {
      {"2025-03-01T10:00:00Z", kTen, 0},
      {"2025-03-01T10:00:00.000Z", kTen, 0},  // Date.prototype.toISOString
      {"2025-03-01T10:00:00.123Z", kTen + 123, 0},
      {"2025-03-01T10:00:00.5Z", kTen + 500, 0},
      {"2025-03-01T10:00:00,25Z", kTen + 250, 0},
      {"2025-03-01T10:00:00.123456789Z", kTen + 123, 0},  // finer than ms is cut
      {"2025-03-01T10:00Z", kTen, 0},
      {"2025-03-01t10:00:00z", kTen, 0},
      {"2025-03-01T17:00:00+07:00", kTen, 420},
      {"2025-03-01T17:00:00+0700", kTen, 420},
      {"2025-03-01T17:00:00+07", kTen, 420},
      {"2025-03-01T06:30:00-03:30", kTen, -210},
      {"2025-03-01T10:00:00-00:00", kTen, 0},
      {"2025-03-02T00:00:00+14:00", kTen, 840},  // the calendar date moves back a day
      {"1970-01-01T00:00:00Z", 0, 0},
      {"1969-12-31T23:59:59.999Z", -1, 0},
      {"2024-02-29T00:00:00Z", 1709164800000, 0},
      {"0000-01-01T00:00:00Z", -62167219200000, 0},
      {"9999-12-31T23:59:59.999Z", 253402300799999, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_offset_date_time(c.text);
    // The assertion also guards the two reads of `parsed` below, which need a value.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->utc.time_since_epoch(), milliseconds(c.utc_ms)) << c.text;
    EXPECT_EQ(parsed->offset, minutes(c.offset_minutes)) << c.text;
  }
}

TEST(OffsetDateTime, RefusesEverythingElse) {
  // Several entries sit just past a limit: ten fraction digits where nine are read, hour 24,
  // second 60, an offset of 24 hours.
  for (const char* text : {
           "",
           "2025-03-01",
           "2025-03-01T10:00:00",  // no offset: the moment would depend on the zone
           "2025-03-01 10:00:00Z",
           "2025-3-01T10:00:00Z",
           "+002025-03-01T10:00:00Z",
           "2025-02-29T10:00:00Z",
           "2025-04-31T10:00:00Z",
           "2025-13-01T10:00:00Z",
           "2025-00-01T10:00:00Z",
           "2025-03-00T10:00:00Z",
           "2025-03-01T24:00:00Z",
           "2025-03-01T10:60:00Z",
           "2025-03-01T10:00:60Z",
           "2025-03-01T10Z",
           "2025-03-01T10:00:00.Z",
           "2025-03-01T10:00:00.1234567890Z",
           "2025-03-01T10:00:00+24:00",
           "2025-03-01T10:00:00+07:60",
           "2025-03-01T10:00:00+7",
           "2025-03-01T10:00:00+07:",
           "2025-03-01T10:00:00+07:0",
           "2025-03-01T10:00:00Z ",
           " 2025-03-01T10:00:00Z",
           "2025-03-01T10:00:00ZZ",
           "２０２５-03-01T10:00:00Z",
       }) {
    EXPECT_FALSE(parse_offset_date_time(text).has_value()) << text;
  }
  // The length 21 counts the 20 visible characters and the NUL after them. A plain C string would
  // end before the NUL and hide it from the parser.
  EXPECT_FALSE(parse_offset_date_time(std::string("2025-03-01T10:00:00Z\0", 21)).has_value());
}

}  // namespace
}  // namespace kelvora::base
