// The opt-in diagnostic sink and the task pool's edge, in real processes: nothing by default, one line per record
// with its time and level when TRELMARK_LOG asks, and a throwing background task never ends the process.
#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>

#include "base/DiagnosticLog.h"
#include "support/AppProcess.h"

namespace trelmark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Runs the probe with TRELMARK_LOG set to `setting` (unset when null); its exit status and standard error.
std::pair<std::optional<int>, std::string> run_probe(const char* setting) {
  if (setting) {
    setenv("TRELMARK_LOG", setting, 1);
  } else {
    unsetenv("TRELMARK_LOG");
  }
  AppProcess probe(DIAGNOSTIC_PROBE);
  auto status = probe.wait_exit();
  unsetenv("TRELMARK_LOG");
  return {status, probe.stderr_text()};
}

const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";

TEST(DiagnosticLog, UnsetOrUnknownWritesNothing) {
  for (const char* setting : {static_cast<const char*>(nullptr), "", "info", "DEBUG"}) {
    SCOPED_TRACE(setting ? setting : "unset");
    auto [status, printed] = run_probe(setting);
    EXPECT_EQ(status, 0) << "a throwing background task ended the process";
    EXPECT_EQ(printed, "");
  }
}

TEST(DiagnosticLog, ErrorWritesErrorRecordsOneLineEach) {
  auto [status, printed] = run_probe("error");
  EXPECT_EQ(status, 0);
  auto lines = lines_of(printed);
  std::ranges::sort(lines, {}, [](const std::string& line) { return line.substr(line.find(' ')); });
  EXPECT_THAT(lines, ElementsAre(MatchesRegex(kStamp + " ERROR a background task ended with an exception: "
                                                       "\\(not a standard exception\\)"),
                                 MatchesRegex(kStamp + " ERROR a background task ended with an exception: "
                                                       "the task failed"),
                                 MatchesRegex(kStamp + " ERROR an error record\\\\nwith a second line")))
      << printed;
}

TEST(DiagnosticLog, DebugWritesBothLevels) {
  auto [status, printed] = run_probe("debug");
  EXPECT_EQ(status, 0);
  auto lines = lines_of(printed);
  ASSERT_EQ(lines.size(), 4u) << printed;
  // The pool's records come first, in either order; then the program's own, in its order.
  EXPECT_THAT(lines[0], MatchesRegex(kStamp + " ERROR a background task ended with an exception: .*"));
  EXPECT_THAT(lines[1], MatchesRegex(kStamp + " ERROR a background task ended with an exception: .*"));
  EXPECT_THAT(lines[2], MatchesRegex(kStamp + " DEBUG a debug record"));
  EXPECT_THAT(lines[3], MatchesRegex(kStamp + " ERROR an error record\\\\nwith a second line"));
}

TEST(DiagnosticLog, ControlCharactersAreEscaped) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"plain text, é", "plain text, é"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\a", 9) + "\x1b[31m\x7f", "nul\\x00bell\\x07\\x1b[31m\\x7f"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(diag::escape_controls(c.text), c.escaped) << c.escaped;
}

TEST(DiagnosticLog, TheSettingNamesTheLevel) {
  EXPECT_EQ(diag::sink_for(nullptr), diag::Sink::None);
  EXPECT_EQ(diag::sink_for("debug"), diag::Sink::Everything);
  EXPECT_EQ(diag::sink_for("error"), diag::Sink::Errors);
  EXPECT_EQ(diag::sink_for("Error"), diag::Sink::None);
  EXPECT_EQ(diag::sink_for("debug "), diag::Sink::None);
}

}  // namespace
}  // namespace trelmark::testing
