// Where archive entries land: the bundle folder component is dropped and escaping paths are refused.
#include <gtest/gtest.h>

#include "update/EntryPath.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

// Checks how bundle_relative_path splits archive entry names, using one table of accepted names
// and one of refused names. Accepted names must give exactly the components left after the first
// one; refused names must give an Io error that quotes the entry unchanged.
struct PathCase {
  const char* entry;
  std::vector<std::string_view> expected;
};

TEST(EntryPath, DropsTheBundleFolderWhateverItsName) {
  const PathCase cases[] = {
      {"Trelmark.app/Contents/Info.plist", {"Contents", "Info.plist"}},
      {"Anything at all/Contents/MacOS/x", {"Contents", "MacOS", "x"}},
      {"Top.app/", {}},
      {"Top.app", {}},
      {"./", {}},
      {"./Contents/Info.plist", {"Contents", "Info.plist"}},  // made with tar -C Top.app .
      {"Top.app//Contents/./x/", {"Contents", "x"}},
      {"Top.app/..x/x..", {"..x", "x.."}},
  };
  for (const PathCase& c : cases) {
    auto components = bundle_relative_path(c.entry);
    ASSERT_TRUE(components) << c.entry;
    EXPECT_EQ(*components, c.expected) << c.entry;
  }
}

// The rule goes by component, not by where the path ends up: "Top.app/a/.." would resolve inside
// the bundle and is still refused, while "..x" above is an ordinary name.
TEST(EntryPath, RefusesPathsThatLeaveTheBundle) {
  for (const char* entry : {"/etc/passwd", "//x", "../x", "..", "Top.app/../x", "Top.app/../../x", "Top.app/a/..",
                            "Top.app/a/../../b", "./../x"}) {
    auto components = bundle_relative_path(entry);
    ASSERT_FALSE(components) << entry;
    EXPECT_EQ(kind_of(components.error()), UpdateErrorKind::Io);
    EXPECT_EQ(components.error().text, std::string("Refusing archive entry outside the bundle: ") + entry);
  }
}

}  // namespace
}  // namespace trelmark::update
