// A scratch workspace with an installed bundle, a private temporary directory and a new release archive.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/Bundles.h"
#include "install/TestTree.h"
#include "update/Install.h"

namespace trelmark::update::test {

class InstallFixture {
 protected:
  InstallFixture() : tmpdir_(work_ / "tmp") {
    fs::create_directories(work_ / "tmp");
    fs::create_directories(work_ / "apps");
    make_marked_bundle(install_path_, "old");
    make_marked_bundle(work_ / "src/Release Top.app", "new");
    set_mtime(work_ / "src/Release Top.app", kTopFolderTime);
    archive_ = make_archive(work_ / "src", {"Release Top.app"});
  }

  // Nothing of an installation may stay behind, beside the bundle or in the temporary directory.
  void expect_no_staging_left() const {
    EXPECT_EQ(listing(work_ / "apps"), std::vector<std::string>{"Trelmark.app"});
    EXPECT_TRUE(listing(work_ / "tmp").empty());
  }

  static constexpr std::time_t kTopFolderTime = 1'111'111'111;

  TempDir work_;
  ScopedTmpdir tmpdir_;
  fs::path install_path_ = work_ / "apps/Trelmark.app";
  std::string archive_;
  AdminRunner no_admin_ = [](const std::string&) -> Result<void> {
    ADD_FAILURE() << "no administrator prompt expected";
    return fail("unexpected");
  };
};

}  // namespace trelmark::update::test
