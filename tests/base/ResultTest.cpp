// Result and Error: error kinds read only as the enum they were made with, and TRY passing values and errors on.
#include "base/Result.h"

#include <gtest/gtest.h>

#include <system_error>

namespace trelmark {
namespace {

// Both enums give A and B the same numbers on purpose: B is 2 in each, so a kind that compared the
// number alone would read a FirstKind::B as a SecondKind::B and fail the test below.
enum class FirstKind { A = 1, B };
enum class SecondKind { A = 1, B };

TEST(ErrorKind, ReadsOnlyAsTheEnumItWasMadeWith) {
  struct Case {
    const char* name;
    Result<void> failure;
    std::optional<FirstKind> first;
    std::optional<SecondKind> second;
    std::optional<std::errc> errc;
  } cases[] = {
      {"no kind", fail("text"), std::nullopt, std::nullopt, std::nullopt},
      {"first", fail("text", FirstKind::B), FirstKind::B, std::nullopt, std::nullopt},
      {"second, same value", fail("text", SecondKind::B), std::nullopt, SecondKind::B, std::nullopt},
      {"an errno", fail("text", std::errc::permission_denied), std::nullopt, std::nullopt,
       std::errc::permission_denied},
  };
  // Every error is read as all three enums, so each row checks the one matching type as well as
  // the empty answers for the others.
  for (const auto& c : cases) {
    const Error& error = c.failure.error();
    EXPECT_EQ(error.text, "text") << c.name;
    EXPECT_EQ(error.kind.as<FirstKind>(), c.first) << c.name;
    EXPECT_EQ(error.kind.as<SecondKind>(), c.second) << c.name;
    EXPECT_EQ(error.kind.as<std::errc>(), c.errc) << c.name;
  }
}

Result<int> number(bool ok) {
  if (!ok) return fail("no number", FirstKind::A);
  return 20;
}

Result<void> check(bool ok) {
  if (!ok) return fail("check failed");
  return {};
}

// TRY either yields the value or returns the error from this function. With both flags true, 20
// comes out of number and 21 is returned. The second TRY hands an error from a Result<void> to a
// Result<int>, so the two value types need not match.
Result<int> sum(bool first_ok, bool check_ok) {
  int first = TRY(number(first_ok));
  TRY(check(check_ok));
  return first + 1;
}

TEST(Try, PassesTheValueOnAndReturnsTheFirstError) {
  EXPECT_EQ(sum(true, true), 21);
  auto no_number = sum(false, true);
  ASSERT_FALSE(no_number);
  EXPECT_EQ(no_number.error().text, "no number");
  // The kind must survive the passage through TRY along with the text, since callers may choose
  // what to do by it.
  EXPECT_EQ(no_number.error().kind.as<FirstKind>(), FirstKind::A);
  auto failed = sum(true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "check failed");
}

}  // namespace
}  // namespace trelmark
