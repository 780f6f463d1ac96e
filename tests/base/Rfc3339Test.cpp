// RFC 3339 date-times: the strict section 5.6 grammar, calendar and clock ranges, offsets, canonical writing.
#include "base/Rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace trelmark {
namespace {

TEST(Rfc3339, ReadsValidFormsAndWritesThemCanonically) {
  // The fields of expected are year, month, day, hour, minute, second, nanosecond and offset in
  // minutes, so -08:00 is -480 and -23:59 is -1439. The clock fields stay in local time as written
  // and are not converted to UTC.
  struct Case {
    std::string text;
    DateTime expected;
    std::string canonical;
  };
  // The canonical text has upper-case T and Z, no trailing zeros in the fraction, at most nine
  // fraction digits, and Z for a zero offset, even one written -00:00. A second of 60 is judged in
  // UTC: 08:59:60.5+09:00 on 1 July is 23:59:60.5 on 30 June, the end of a month, and so it is
  // valid.
  const Case cases[] = {
      {"1985-04-12T23:20:50.52Z", {1985, 4, 12, 23, 20, 50, 520'000'000, 0}, "1985-04-12T23:20:50.52Z"},
      {"1996-12-19T16:39:57-08:00", {1996, 12, 19, 16, 39, 57, 0, -480}, "1996-12-19T16:39:57-08:00"},
      {"1937-01-01T12:00:27.87+00:20", {1937, 1, 1, 12, 0, 27, 870'000'000, 20}, "1937-01-01T12:00:27.87+00:20"},
      {"1990-12-31T23:59:60Z", {1990, 12, 31, 23, 59, 60, 0, 0}, "1990-12-31T23:59:60Z"},
      {"1990-12-31T15:59:60-08:00", {1990, 12, 31, 15, 59, 60, 0, -480}, "1990-12-31T15:59:60-08:00"},
      {"2016-07-01T08:59:60.5+09:00", {2016, 7, 1, 8, 59, 60, 500'000'000, 540}, "2016-07-01T08:59:60.5+09:00"},
      {"2024-02-29t08:00:00z", {2024, 2, 29, 8, 0, 0, 0, 0}, "2024-02-29T08:00:00Z"},
      {"2000-02-29T00:00:00.000Z", {2000, 2, 29, 0, 0, 0, 0, 0}, "2000-02-29T00:00:00Z"},
      {"2000-01-01T00:00:00.1234567891234+00:00", {2000, 1, 1, 0, 0, 0, 123'456'789, 0}, "2000-01-01T00:00:00.123456789Z"},
      {"2000-01-01T00:00:00.000000001-00:00", {2000, 1, 1, 0, 0, 0, 1, 0}, "2000-01-01T00:00:00.000000001Z"},
      {"0000-01-01T00:00:00+00:01", {0, 1, 1, 0, 0, 0, 0, 1}, "0000-01-01T00:00:00+00:01"},
      {"9999-12-31T23:59:59.999999999-23:59", {9999, 12, 31, 23, 59, 59, 999'999'999, -1439},
       "9999-12-31T23:59:59.999999999-23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = rfc3339::parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(*parsed, c.expected);
    const std::string written = rfc3339::format(*parsed);
    EXPECT_EQ(written, c.canonical);
    // Reading the written text again shows that the canonical form is itself valid and keeps every
    // field, even where it differs from the input, as when .000 is dropped.
    auto reread = rfc3339::parse(written);
    ASSERT_TRUE(reread) << reread.error().text;
    EXPECT_EQ(*reread, *parsed);
  }
}

TEST(Rfc3339, RejectsInvalidDatesTimesAndForms) {
  // The message shows which check refused the text. A day above 31 fails the general range, while
  // 31 April fails the month's own length; 1900 is no leap year, being divisible by 100 but not by
  // 400. Second 61 is out of range, but 60 goes on to the leap second rule: 23:59:60+01:00 is
  // 22:59:60 in UTC and is refused. In "20240-01-01" the first four digits are taken as the year,
  // so the fifth stands where the '-' belongs.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-13-01T00:00:00Z", "month out of range"},
      {"2024-00-10T00:00:00Z", "month out of range"},
      {"2024-01-32T00:00:00Z", "day out of range"},
      {"2024-01-00T00:00:00Z", "day out of range"},
      {"2023-02-29T00:00:00Z", "day out of range for the month"},
      {"1900-02-29T00:00:00Z", "day out of range for the month"},
      {"2024-04-31T00:00:00Z", "day out of range for the month"},
      {"2024-01-01T24:00:00Z", "hour out of range"},
      {"2024-01-01T00:60:00Z", "minute out of range"},
      {"2024-01-01T00:00:61Z", "second out of range"},
      {"2024-01-01T12:00:60Z", "leap second not at the end of a month in UTC"},
      {"2024-06-29T23:59:60Z", "leap second not at the end of a month in UTC"},
      {"1990-12-31T23:59:60+01:00", "leap second not at the end of a month in UTC"},
      {"2024-01-01T00:00:00+24:00", "offset hour out of range"},
      {"2024-01-01T00:00:00-01:60", "offset minute out of range"},
      {"2024-01-01T00:00:00+0100", "expected ':' before the offset minute"},
      {"2024-01-01T00:00:00+01", "expected ':' before the offset minute"},
      {"2024-01-01 00:00:00Z", "expected 'T' between date and time"},
      {"2024-01-01", "expected 'T' between date and time"},
      {"2024-01-01T00:00:00", "missing UTC offset"},
      {"2024-01-01T00:00:00UTC", "expected 'Z' or a numeric UTC offset"},
      {"2024-01-01T00:00:00.Z", "expected a digit after the decimal point"},
      {"2024-01-01T00:00:00,5Z", "expected 'Z' or a numeric UTC offset"},
      {"2024-01-01T00:00:00ZZ", "unexpected characters after the UTC offset"},
      {"2024-01-01T00:00:00Z ", "unexpected characters after the UTC offset"},
      {"2024-01-01T00:00Z", "expected ':' before the second"},
      {"2024-1-01T00:00:00Z", "expected 2 digits for the month"},
      {"2024-01-01T0:00:00Z", "expected 2 digits for the hour"},
      {"24-01-01T00:00:00Z", "expected 4 digits for the year"},
      {"20240-01-01T00:00:00Z", "expected '-' before the month"},
      {"2024/01/01T00:00:00Z", "expected '-' before the month"},
      {"", "expected 4 digits for the year"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto parsed = rfc3339::parse(text);
    // If a text is wrongly accepted, the failure prints what it was read as.
    ASSERT_FALSE(parsed) << rfc3339::format(*parsed);
    EXPECT_EQ(parsed.error().text, message);
  }
}

}  // namespace
}  // namespace trelmark
