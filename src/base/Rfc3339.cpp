// RFC 3339 date-times (section 5.6) with their UTC offset kept: strict reading and canonical writing.
#include "base/Rfc3339.h"

#include <chrono>
#include <cstdlib>
#include <initializer_list>

#include "base/Ascii.h"

namespace trelmark::rfc3339 {
namespace {

// Reads a date-time in one pass from left to right and writes one back as text. A single position
// moves through date, time, fraction and offset, and the first mismatch ends the reading with an
// error; the position is never reset, so a Parser serves one call. Each field is range-checked as
// it is read, while rules that span fields wait until all of those are known. Writing goes
// straight from the DateTime and checks no ranges.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<DateTime> date_time() {
    DateTime v;
    if (auto parsed = fields({{&v.year, "year", 4, 0, 9999}, {&v.month, "month", 2, 1, 12}, {&v.day, "day", 2, 1, 31}}, '-'); !parsed)
      return std::unexpected(parsed.error());
    // The field ranges let day 31 through in every month; the calendar check refuses 2023-02-29
    // but accepts 2024-02-29.
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(v.year)}, std::chrono::month{v.month}, std::chrono::day{v.day}};
    if (!date.ok()) return fail("day out of range for the month");

    if (pos_ == text_.size() || (text_[pos_] != 'T' && text_[pos_] != 't')) return fail("expected 'T' between date and time");
    ++pos_;
    // Second 60 passes here for now, since whether it is a real leap second depends on the offset,
    // read further on.
    if (auto parsed = fields({{&v.hour, "hour", 2, 0, 23}, {&v.minute, "minute", 2, 0, 59}, {&v.second, "second", 2, 0, 60}}, ':');
        !parsed)
      return std::unexpected(parsed.error());
    if (at('.')) {
      ++pos_;
      const std::size_t start = pos_;
      // The first digit weighs 100,000,000 ns and each next one a tenth of that, so ".25" gives
      // 200,000,000 + 50,000,000. After nine digits the scale is 0: further digits are accepted
      // but add nothing.
      std::uint32_t scale = 100'000'000;
      for (; pos_ < text_.size() && ascii::is_digit(text_[pos_]); ++pos_, scale /= 10)
        v.nanosecond += static_cast<std::uint32_t>(text_[pos_] - '0') * scale;
      if (pos_ == start) return fail("expected a digit after the decimal point");
    }

    if (at('Z') || at('z')) {
      ++pos_;
    } else if (at('+') || at('-')) {
      const int sign = text_[pos_++] == '-' ? -1 : 1;
      unsigned hours = 0;
      unsigned minutes = 0;
      if (auto parsed = fields({{&hours, "offset hour", 2, 0, 23}, {&minutes, "offset minute", 2, 0, 59}}, ':'); !parsed)
        return std::unexpected(parsed.error());
      // The sign applies to the total, so "-05:30" becomes -330 and "-00:30" keeps its minus.
      v.offset_minutes = sign * static_cast<int>(hours * 60 + minutes);
    } else {
      return fail(pos_ == text_.size() ? std::string("missing UTC offset") : "expected 'Z' or a numeric UTC offset");
    }
    if (pos_ != text_.size()) return fail("unexpected characters after the UTC offset");

    if (v.second == 60 && !leap_second_allowed(date, v)) return fail("leap second not at the end of a month in UTC");
    return v;
  }

 private:
  struct Field {
    unsigned* target;
    const char* name;
    std::size_t digits;
    unsigned low;
    unsigned high;
  };

  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // Fixed-width numbers joined by `separator`, each range-checked.
  Result<void> fields(std::initializer_list<Field> list, char separator) {
    bool first = true;
    for (const Field& f : list) {
      if (!first) {
        if (!at(separator)) return fail(std::string("expected '") + separator + "' before the " + f.name);
        ++pos_;
      }
      first = false;
      unsigned value = 0;
      for (std::size_t i = 0; i < f.digits; ++i, ++pos_) {
        if (pos_ == text_.size() || !ascii::is_digit(text_[pos_]))
          return fail("expected " + std::to_string(f.digits) + " digits for the " + f.name);
        value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
      }
      if (value < f.low || value > f.high) return fail(std::string(f.name) + " out of range");
      *f.target = value;
    }
    return {};
  }

  // Leap seconds are inserted as 23:59:60 UTC on the last day of a month, whatever the local offset.
  static bool leap_second_allowed(std::chrono::year_month_day date, const DateTime& v) {
    using namespace std::chrono;
    // Seconds are left out, as counting 60 of them would roll over into the next day. For
    // 2017-01-01T00:59:60+01:00, local 00:59 less 60 minutes is 2016-12-31 23:59 UTC, which is
    // allowed.
    const auto local = sys_days{date} + hours{v.hour} + minutes{v.minute};
    const auto utc = local - minutes{v.offset_minutes};
    // floor goes to the earlier midnight even before 1970, where plain truncation would land on
    // the later one.
    const auto utc_day = floor<days>(utc);
    const year_month_day utc_date{utc_day};
    return utc - utc_day == hours{23} + minutes{59} && utc_date.day() == (utc_date.year() / utc_date.month() / last).day();
  }

  // Not owned: the text must outlive the parser.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Pads on the left only; a value wider than `width` is written in full, not cut.
void append_padded(std::string& out, unsigned value, std::size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

Result<DateTime> parse(std::string_view text) { return Parser(text).date_time(); }

std::string format(const DateTime& value) {
  std::string text;
  append_padded(text, value.year, 4);
  text += '-';
  append_padded(text, value.month, 2);
  text += '-';
  append_padded(text, value.day, 2);
  text += 'T';
  append_padded(text, value.hour, 2);
  text += ':';
  append_padded(text, value.minute, 2);
  text += ':';
  append_padded(text, value.second, 2);
  if (value.nanosecond != 0) {
    text += '.';
    // Padding to nine digits keeps the leading zeros that give the fraction its size: 5,000,000
    // becomes "005000000", then ".005" once the trailing zeros are erased.
    append_padded(text, value.nanosecond, 9);
    text.erase(text.find_last_not_of('0') + 1);
  }
  if (value.offset_minutes == 0) {
    text += 'Z';
  } else {
    // Splitting the magnitude keeps the minus out of both parts: -330 gives 5 and 30, written
    // "-05:30".
    const unsigned magnitude = static_cast<unsigned>(std::abs(value.offset_minutes));
    text += value.offset_minutes < 0 ? '-' : '+';
    append_padded(text, magnitude / 60, 2);
    text += ':';
    append_padded(text, magnitude % 60, 2);
  }
  return text;
}

}  // namespace trelmark::rfc3339
