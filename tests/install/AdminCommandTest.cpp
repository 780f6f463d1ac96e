// The administrator command keeps paths as data: hostile names are run through a real /bin/sh and only the
// intended files change.
#include <gtest/gtest.h>

#include <algorithm>

#include "install/TestTree.h"
#include "update/AdminCommand.h"

namespace trelmark::update::test {
namespace {

TEST(ShellQuote, WrapsInSingleQuotesAndEscapesThem) {
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("/Applications/Trelmark.app"), "'/Applications/Trelmark.app'");
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds \' and
  // opens it again.
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("''"), "''\\'''\\'''");
  EXPECT_EQ(shell_quote("$(x) `y` \"z\" \\ \n"), "'$(x) `y` \"z\" \\ \n'");
}

TEST(AdminReplaceCommand, RemovesThenMoves) {
  // The old folder goes first because mv onto an existing folder would put the new one inside it;
  // && skips the move when the removal fails.
  EXPECT_EQ(admin_replace_command("/tmp/.trelmark_updated_appAbc123", "/Applications/Trelmark.app"),
            "rm -rf '/Applications/Trelmark.app' && mv -f '/tmp/.trelmark_updated_appAbc123' "
            "'/Applications/Trelmark.app'");
  // Quotes are gone by the time rm sees its arguments, so only the leading ./ keeps -rf from being
  // read as options.
  EXPECT_EQ(admin_replace_command("-new", "-rf"), "rm -rf './-rf' && mv -f './-new' './-rf'");
}

// Names a shell would act on if they reached it as code.
const char* const kHostileNames[] = {
    "it's here",
    "double \"quoted\"",
    "$(touch pwned)",
    "`touch pwned`",
    "line\nbreak; touch pwned",
    "'; touch pwned; '",
    "back\\slash",
    "*",
    "-rf",
    "with space & touch pwned |",
};

TEST(AdminReplaceCommand, HostilePathsStayDataInARealShell) {
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    const TempDir work;
    const fs::path installed = work / "apps" / name;
    const fs::path staged = work / "staging" / name;
    write_file(installed / "Contents/marker", "old");
    write_file(staged / "Contents/marker", "new");
    // Unquoted, the name * would expand to take this file as well.
    write_file(work / "apps/bystander", "keep");
    write_file(work / "staging/bystander", "keep");

    // Running in apps means an executed "touch pwned" would leave its file there, where the
    // listing below shows it.
    const int status = run({"/bin/sh", "-c", admin_replace_command(staged, installed)}, work / "apps");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(installed / "Contents/marker"), "new");
    std::vector<std::string> expected_apps = {"bystander", name};
    // The hostile name can fall on either side: * sorts before bystander, it's here after it.
    std::ranges::sort(expected_apps);
    EXPECT_EQ(listing(work / "apps"), expected_apps);
    EXPECT_EQ(listing(work / "staging"), std::vector<std::string>{"bystander"});
    EXPECT_EQ(listing(work.path()), (std::vector<std::string>{"apps", "staging"}));
  }
}

TEST(AdminReplaceCommand, RelativePathsThatLookLikeOptions) {
  const TempDir work;
  write_file(work / "-rf/marker", "old");
  write_file(work / "-new/marker", "new");
  write_file(work / "bystander", "keep");
  // Both names are relative, so they resolve only because the shell starts in the work folder.
  EXPECT_EQ(run({"/bin/sh", "-c", admin_replace_command("-new", "-rf")}, work.path()), 0);
  EXPECT_EQ(read_file(work / "-rf/marker"), "new");
  EXPECT_EQ(listing(work.path()), (std::vector<std::string>{"-rf", "bystander"}));
}

}  // namespace
}  // namespace trelmark::update::test
