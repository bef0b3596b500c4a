#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kelvora::base {

// A moment as an ISO 8601 date-time with its UTC offset wrote it.
struct OffsetDateTime {
  std::chrono::sys_time<std::chrono::milliseconds> utc;
  std::chrono::minutes offset{0};

  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// Reads the extended form pages write (`Date.prototype.toISOString` among them):
// YYYY-MM-DDThh:mm[:ss[.fraction]] followed by Z or an offset ±hh[[:]mm]. A fraction
// finer than milliseconds is cut. Nothing else is accepted: no week or ordinal
// dates, no missing offset (a moment without one would depend on the machine's zone).
std::optional<OffsetDateTime> parse_offset_date_time(std::string_view text);

}  // namespace kelvora::base
