// RFC 3339 date-times (section 5.6) with their UTC offset kept: strict reading and canonical writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark {

// A calendar date and wall-clock time at a given offset from UTC, as written; no time-zone conversion.
struct DateTime {
  unsigned year = 1970;      // 0 to 9999
  unsigned month = 1;        // 1 to 12
  unsigned day = 1;          // 1 to the length of the month
  unsigned hour = 0;         // 0 to 23
  unsigned minute = 0;       // 0 to 59
  unsigned second = 0;       // 0 to 60; 60 only for a leap second, at 23:59 UTC on a month's last day
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;    // local time minus UTC, -1439 to 1439

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

namespace rfc3339 {

// date-time of RFC 3339 section 5.6: "T" or "t" between date and time, optional fraction (digits past the
// ninth are dropped), "Z", "z" or a "+hh:mm"/"-hh:mm" offset. The error text is short and plain
// ("month out of range"); callers add their own context.
Result<DateTime> parse(std::string_view text);

// "2024-02-29T12:30:05.25+01:00": upper-case "T", the fraction only when non-zero and without trailing zeros,
// "Z" for a zero offset.
std::string format(const DateTime& value);

}  // namespace rfc3339
}  // namespace trelmark
