// Installing over a bundle the process may write to: the new bundle replaces the old one whole, by atomic
// exchange or by the rename sequence, and every failure leaves the old one in place with no scratch left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "install/InstallFixture.h"
#include "update/UpdateError.h"

namespace trelmark::update::test {
namespace {

// Runs install_update on a real archive in a scratch workspace and judges it by the file system:
// which marked bundle stands at the install path and what remains beside it and in the temporary
// directory. Install repeats its tests with the atomic exchange and with the rename sequence.
// InstallSteps uses the after_step hook to record the order of steps or to disturb one, and
// InstallCrash uses the same hook to end a forked child in the middle of an installation. The
// workspace belongs to the fixture object, so a test starts from a fresh "old" bundle and a "new"
// archive.
struct Mode {
  const char* name;
  bool atomic_exchange;
};

class Install : public InstallFixture, public ::testing::TestWithParam<Mode> {
 protected:
  // The hook stays empty and only the strategy comes from the parameter. GetParam() is valid only
  // while a parameterised test exists, so this is a method and not a constant.
  InstallOptions options() const { return InstallOptions{.after_step = {}, .atomic_exchange = GetParam().atomic_exchange}; }
};

TEST_P(Install, ReplacesTheBundleAndKeepsTheInstallPathsName) {
  // Read before the installation so that the bundle's time can be compared with it. The check
  // below allows two seconds of slack for coarser file timestamps; the archive's kTopFolderTime
  // lies far outside that slack.
  const auto started = std::chrono::system_clock::now();
  ASSERT_TRUE(install_update(archive_, install_path_, no_admin_, options()));
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  expect_no_staging_left();
  // "touch" ran on the bundle after it was placed.
  EXPECT_GE(fs::last_write_time(install_path_).time_since_epoch(),
            std::chrono::file_clock::from_sys(started).time_since_epoch() - std::chrono::seconds(2));
}

TEST_P(Install, WithoutTouchTheBundleFolderKeepsTheArchivesTime) {
  const char* path = std::getenv("PATH");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = path != nullptr ? path : "";
  // The folder does not exist, so a PATH lookup finds no program. The archive is already made by
  // then: the fixture's constructor needed tar and gzip from the real PATH.
  setenv("PATH", (work_ / "no-programs").c_str(), 1);
  auto result = install_update(archive_, install_path_, no_admin_, options());
  // Restored before the assertion, since a failing ASSERT leaves the function at once and later
  // tests would run without programs.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(result) << "a missing touch is ignored";
  // Zeroed first, so a failed stat leaves the time at 0, which differs from kTopFolderTime and
  // fails the check.
  struct stat info{};
  ::stat(install_path_.c_str(), &info);
  EXPECT_EQ(info.st_mtim.tv_sec, kTopFolderTime);
}

TEST_P(Install, FirstInstallWhereNothingIsInstalled) {
  // Only the bundle goes; its parent folder stays, which is what separates this case from
  // MissingFolderOfTheInstallPathFails.
  fs::remove_all(install_path_);
  ASSERT_TRUE(install_update(archive_, install_path_, no_admin_, options()));
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  expect_no_staging_left();
}

TEST_P(Install, ReplacesAFileAtTheInstallPath) {
  // The old bundle is a directory, so it has to go before a regular file can be written under the
  // same name.
  fs::remove_all(install_path_);
  write_file(install_path_, "a stray file");
  ASSERT_TRUE(install_update(archive_, install_path_, no_admin_, options()));
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  expect_no_staging_left();
}

TEST_P(Install, BrokenArchiveLeavesTheOldBundle) {
  // Cutting 40 bytes takes the eight-byte gzip trailer and the end of the compressed data, while
  // the start of the archive still looks valid.
  auto result = install_update(archive_.substr(0, archive_.size() - 40), install_path_, no_admin_, options());
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
  EXPECT_TRUE(is_marked_bundle(install_path_, "old"));
  expect_no_staging_left();
}

TEST_P(Install, MissingFolderOfTheInstallPathFails) {
  const fs::path nowhere = work_ / "missing/Trelmark.app";
  auto result = install_update(archive_, nowhere, no_admin_, options());
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
  EXPECT_EQ(result.error().text, "No such file or directory");
  // The installer must report the missing parent folder and not create it on the way.
  EXPECT_FALSE(fs::exists(work_ / "missing"));
  expect_no_staging_left();
}

TEST_P(Install, RelativeInstallPath) {
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the assertion can
  // leave the test. A bare file name has an empty parent path, the special case tested here.
  fs::current_path(work_ / "apps");
  auto result = install_update(archive_, "Trelmark.app", no_admin_, options());
  fs::current_path(previous);
  ASSERT_TRUE(result);
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  expect_no_staging_left();
}

// The mode's name becomes the end of the test name, as in
// Replacement/Install.RelativeInstallPath/exchange, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Replacement, Install,
                         ::testing::Values(Mode{"exchange", true}, Mode{"rename_sequence", false}),
                         [](const auto& test_param) { return std::string(test_param.param.name); });

class InstallSteps : public InstallFixture, public ::testing::Test {
 protected:
  // Returns the steps in the order the hook reported them. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  std::vector<InstallStep> record(bool atomic_exchange) {
    std::vector<InstallStep> steps;
    const InstallOptions options{.after_step = [&](InstallStep step) { steps.push_back(step); },
                                 .atomic_exchange = atomic_exchange};
    EXPECT_TRUE(install_update(archive_, install_path_, no_admin_, options));
    return steps;
  }
};

TEST_F(InstallSteps, InOrder) {
  EXPECT_EQ(record(true), (std::vector{InstallStep::StagingMade, InstallStep::Extracted, InstallStep::Exchanged,
                                       InstallStep::Placed, InstallStep::Touched}));
  // This second run replaces the bundle the first one installed. MovedAside and Cleared stand
  // where the other strategy has the single Exchanged.
  EXPECT_EQ(record(false), (std::vector{InstallStep::StagingMade, InstallStep::Extracted, InstallStep::MovedAside,
                                        InstallStep::Cleared, InstallStep::Placed, InstallStep::Touched}));
}

// Something appears at the install path between clearing it and placing the new bundle (another installation,
// say): placing fails, and the previous bundle is put back before the error returns.
TEST_F(InstallSteps, PlacingFailurePutsThePreviousBundleBack) {
  const InstallOptions options{
      .after_step =
          [&](InstallStep step) {
            // A regular file blocks the rename of the new bundle's directory, hence "Not a
            // directory" below. Rolling back must also get past this file before the old bundle
            // can return.
            if (step == InstallStep::Cleared) write_file(install_path_, "in the way");
          },
      .atomic_exchange = false};
  auto result = install_update(archive_, install_path_, no_admin_, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
  EXPECT_EQ(result.error().text, "Not a directory");
  EXPECT_TRUE(is_marked_bundle(install_path_, "old"));
  expect_no_staging_left();
}

struct CrashCase {
  const char* name;
  bool atomic_exchange;
  InstallStep step;
  const char* bundle_left;  // "old", "new", or nullptr: the install path is empty and the old bundle is in the backup
};

class InstallCrash : public InstallFixture, public ::testing::TestWithParam<CrashCase> {};

// The process dies between two steps (a power cut, a kill): a whole bundle survives, and a later installation
// still works. The dead run's scratch directories stay where they are.
TEST_P(InstallCrash, LeavesAWholeBundleAndALaterInstallWorks) {
  const CrashCase& c = GetParam();
  const int status = in_child([&] {
    const InstallOptions options{.after_step =
                                     [&](InstallStep step) {
                                       // _exit runs no destructors, so the installer's own cleanup
                                       // is skipped just as in a kill.
                                       if (step == c.step) _exit(0);
                                     },
                                 .atomic_exchange = c.atomic_exchange};
    (void)install_update(archive_, install_path_, nullptr, options);
    // Reached only if the hook did not stop the child; 3 differs from the 0 of a stop at the step
    // and from in_child's -1.
    return 3;
  });
  ASSERT_EQ(status, 0) << "the child should have stopped at the step";

  if (c.bundle_left != nullptr) {
    EXPECT_TRUE(is_marked_bundle(install_path_, c.bundle_left));
  } else {
    EXPECT_FALSE(fs::exists(install_path_));
    // Counted because the check inside the loop would pass unnoticed if no backup folder matched.
    int backups = 0;
    for (const std::string& name : listing(work_ / "apps")) {
      if (name.starts_with(".trelmark_current_app")) {
        ++backups;
        EXPECT_TRUE(is_marked_bundle(work_ / "apps" / name / "current_app", "old"));
      }
    }
    EXPECT_EQ(backups, 1);
  }

  std::vector<std::string> left_by_crash = listing(work_ / "apps");
  // The bundle is dropped from both listings, since after some steps it is missing here but
  // present after the second installation.
  std::erase(left_by_crash, "Trelmark.app");
  ASSERT_TRUE(install_update(archive_, install_path_, nullptr));
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  std::vector<std::string> after = listing(work_ / "apps");
  std::erase(after, "Trelmark.app");
  // Both lists are sorted, so equality means that the second run neither removed the dead run's
  // folders nor added its own.
  EXPECT_EQ(after, left_by_crash);
  EXPECT_TRUE(listing(work_ / "tmp").empty());
}

// With the exchange the install path is never empty: "old" turns straight into "new". The sequence
// has a gap from MovedAside until Placed, shown by its two nullptr rows.
INSTANTIATE_TEST_SUITE_P(
    EachStep, InstallCrash,
    ::testing::Values(CrashCase{"exchange_after_staging", true, InstallStep::StagingMade, "old"},
                      CrashCase{"exchange_after_extraction", true, InstallStep::Extracted, "old"},
                      CrashCase{"exchange_after_exchange", true, InstallStep::Exchanged, "new"},
                      CrashCase{"exchange_after_placing", true, InstallStep::Placed, "new"},
                      CrashCase{"exchange_after_touch", true, InstallStep::Touched, "new"},
                      CrashCase{"sequence_after_staging", false, InstallStep::StagingMade, "old"},
                      CrashCase{"sequence_after_extraction", false, InstallStep::Extracted, "old"},
                      CrashCase{"sequence_after_moving_aside", false, InstallStep::MovedAside, nullptr},
                      CrashCase{"sequence_after_clearing", false, InstallStep::Cleared, nullptr},
                      CrashCase{"sequence_after_placing", false, InstallStep::Placed, "new"},
                      CrashCase{"sequence_after_touch", false, InstallStep::Touched, "new"}),
    [](const auto& test_param) { return std::string(test_param.param.name); });

}  // namespace
}  // namespace trelmark::update::test
