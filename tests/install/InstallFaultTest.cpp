// Installation under faults a root test can stage: a full disk, a read-only volume, folders closed by the
// immutable flag or by ownership (the administrator path), and a previous bundle that cannot be put back.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include "install/InstallFixture.h"
#include "update/UpdateError.h"

namespace trelmark::update::test {
namespace {

constexpr uid_t kNobody = 65534;

class ScopedMount {
 public:
  explicit ScopedMount(fs::path target) : target_(std::move(target)) {}
  ~ScopedMount() { ::umount2(target_.c_str(), MNT_DETACH); }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

 private:
  fs::path target_;
};

// Records the administrator commands it is given and answers with `answer`.
struct AdminRecorder {
  std::vector<std::string> commands;
  std::function<Result<void>(const std::string&)> answer;

  AdminRunner runner() {
    return [this](const std::string& command) {
      commands.push_back(command);
      return answer(command);
    };
  }
};

// What an administrator shell does: the command runs with rights the installing process lacks, here by lifting
// the immutable flag from `closed` (closing it again afterwards when it is a folder that stays).
std::function<Result<void>(const std::string&)> run_lifting(const fs::path& closed, bool close_again) {
  return [closed, close_again](const std::string& command) -> Result<void> {
    set_immutable(closed, false);
    const int status = run({"/bin/sh", "-c", command});
    if (close_again) set_immutable(closed, true);
    if (status != 0) return fail("the command failed");
    return {};
  };
}

bool drop_to_nobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

class InstallFault : public InstallFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for mounts, immutable flags and a second user";
  }

  // The exact administrator command for a new bundle unpacked into a ".trelmark_updated_app" directory
  // (random suffix) inside `staging_folder`.
  void expect_admin_command(const std::string& command, const fs::path& staging_folder) const {
    const std::string install = "'" + install_path_.string() + "'";
    const std::string head = "rm -rf " + install + " && mv -f '" + (staging_folder / ".trelmark_updated_app").string();
    const std::string tail = "' " + install;
    ASSERT_TRUE(command.starts_with(head)) << command;
    ASSERT_TRUE(command.ends_with(tail)) << command;
    EXPECT_EQ(command.size(), head.size() + 6 + tail.size()) << command;
  }
};

TEST_F(InstallFault, FullDiskDuringExtraction) {
  if (!private_mounts()) GTEST_SKIP() << "no private mount namespace here";
  const fs::path volume = work_ / "small";
  fs::create_directory(volume);
  ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const ScopedMount unmount(volume);
  make_marked_bundle(volume / "Trelmark.app", "old");
  make_marked_bundle(work_ / "big/Top.app", "new");
  write_file(work_ / "big/Top.app/Contents/Resources/large.bin", random_bytes(3 << 20));

  auto result = install_update(make_archive(work_ / "big", {"Top.app"}), volume / "Trelmark.app", no_admin_);
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
  EXPECT_EQ(result.error().text, "No space left on device");
  EXPECT_TRUE(is_marked_bundle(volume / "Trelmark.app", "old"));
  EXPECT_EQ(listing(volume), std::vector<std::string>{"Trelmark.app"});
  EXPECT_TRUE(listing(work_ / "tmp").empty());
}

TEST_F(InstallFault, ReadOnlyVolume) {
  if (!private_mounts()) GTEST_SKIP() << "no private mount namespace here";
  const fs::path volume = work_ / "volume";
  fs::create_directory(volume);
  ASSERT_EQ(::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  const ScopedMount unmount(volume);
  make_marked_bundle(volume / "Trelmark.app", "old");
  ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);

  auto result = install_update(archive_, volume / "Trelmark.app", no_admin_);
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
  EXPECT_EQ(result.error().text, "Read-only file system");
  EXPECT_TRUE(is_marked_bundle(volume / "Trelmark.app", "old"));
  EXPECT_TRUE(listing(work_ / "tmp").empty());
}

// The bundle's folder refuses new entries: scratch goes to the temporary directory and the administrator
// command moves the new bundle across.
TEST_F(InstallFault, ClosedFolderAsksTheAdministrator) {
  if (!set_immutable(work_ / "apps", true)) GTEST_SKIP() << "the file system has no immutable flag";
  AdminRecorder admin{.commands = {}, .answer = run_lifting(work_ / "apps", true)};

  ASSERT_TRUE(install_update(archive_, install_path_, admin.runner()));
  ASSERT_EQ(admin.commands.size(), 1u);
  expect_admin_command(admin.commands[0], work_ / "tmp");
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  expect_no_staging_left();
}

struct Refusal {
  const char* name;
  bool has_runner;
  const char* runner_error;
};

TEST_F(InstallFault, RefusedOrUnavailableAdministratorLeavesTheOldBundle) {
  const Refusal refusals[] = {
      {"user cancelled", true, "User canceled."},
      {"command failed", true, "rm: cannot remove"},
      {"no prompt available", false, ""},
  };
  if (!set_immutable(work_ / "apps", true)) GTEST_SKIP() << "the file system has no immutable flag";
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    AdminRecorder admin{.commands = {}, .answer = [&](const std::string&) { return fail(refusal.runner_error); }};
    auto result = install_update(archive_, install_path_, refusal.has_runner ? admin.runner() : AdminRunner());
    ASSERT_FALSE(result);
    EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
    EXPECT_EQ(result.error().text, "Failed to move the new app into place");
    EXPECT_EQ(admin.commands.size(), refusal.has_runner ? 1u : 0u);
    EXPECT_TRUE(is_marked_bundle(install_path_, "old"));
    expect_no_staging_left();
  }
}

// The administrator's command removed the old bundle, then its move failed: the new bundle is the only one left,
// so it stays in its staging directory instead of being deleted with it.
TEST_F(InstallFault, AFailedMoveAfterTheAdministratorsRemovalKeepsTheNewBundle) {
  if (!set_immutable(work_ / "apps", true)) GTEST_SKIP() << "the file system has no immutable flag";
  AdminRecorder admin{.commands = {}, .answer = [&](const std::string&) -> Result<void> {
                        set_immutable(work_ / "apps", false);
                        fs::remove_all(install_path_);
                        set_immutable(work_ / "apps", true);
                        return fail("mv: cannot move");
                      }};
  auto result = install_update(archive_, install_path_, admin.runner());
  set_immutable(work_ / "apps", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Failed to move the new app into place");
  EXPECT_FALSE(fs::exists(install_path_));
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(work_ / "tmp")) {
    if (entry.path().filename().string().starts_with(".trelmark_updated_app")) {
      EXPECT_TRUE(is_marked_bundle(entry.path(), "new")) << entry.path();
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
}

class ClosedBundle : public InstallFault, public ::testing::WithParamInterface<bool> {};

// The folder is open but the bundle itself may not be moved: scratch stays beside it and the administrator
// command moves the new bundle from there.
TEST_P(ClosedBundle, AsksTheAdministratorWithScratchBesideTheBundle) {
  if (!set_immutable(install_path_, true)) GTEST_SKIP() << "the file system has no immutable flag";
  AdminRecorder admin{.commands = {}, .answer = run_lifting(install_path_, false)};
  const InstallOptions options{.after_step = {}, .atomic_exchange = GetParam()};

  ASSERT_TRUE(install_update(archive_, install_path_, admin.runner(), options));
  ASSERT_EQ(admin.commands.size(), 1u);
  expect_admin_command(admin.commands[0], work_ / "apps");
  EXPECT_TRUE(is_marked_bundle(install_path_, "new"));
  expect_no_staging_left();
}

INSTANTIATE_TEST_SUITE_P(Replacement, ClosedBundle, ::testing::Bool(),
                         [](const auto& test_param) { return test_param.param ? "exchange" : "rename_sequence"; });

// An ordinary user without write access to the bundle's folder (EACCES rather than EPERM).
TEST_F(InstallFault, UserWithoutWriteAccessGetsThePrompt) {
  fs::permissions(work_.path(), static_cast<fs::perms>(0755));
  fs::permissions(work_ / "tmp", static_cast<fs::perms>(01777));
  const int status = in_child([&] {
    if (!drop_to_nobody()) return 2;
    std::vector<std::string> commands;
    auto result = install_update(archive_, install_path_, [&](const std::string& command) -> Result<void> {
      commands.push_back(command);
      return fail("User canceled.");
    });
    EXPECT_FALSE(result);
    if (!result) {
      EXPECT_EQ(result.error().text, "Failed to move the new app into place");
    }
    EXPECT_EQ(commands.size(), 1u);
    if (commands.size() == 1) {
      expect_admin_command(commands[0], work_ / "tmp");
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(is_marked_bundle(install_path_, "old"));
  expect_no_staging_left();
}

// An ordinary user may write to the folder but not to the bundle (installed by root): moving the bundle needs
// the administrator, with either replacement; scratch stays beside it.
TEST_F(InstallFault, UserMayNotMoveABundleOwnedByRoot) {
  fs::permissions(work_.path(), static_cast<fs::perms>(0755));
  fs::permissions(work_ / "tmp", static_cast<fs::perms>(01777));
  ASSERT_EQ(::chown((work_ / "apps").c_str(), kNobody, kNobody), 0);
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "rename sequence");
    const int status = in_child([&] {
      if (!drop_to_nobody()) return 2;
      std::vector<std::string> commands;
      const InstallOptions options{.after_step = {}, .atomic_exchange = exchange};
      auto result = install_update(
          archive_, install_path_,
          [&](const std::string& command) -> Result<void> {
            commands.push_back(command);
            return fail("User canceled.");
          },
          options);
      EXPECT_FALSE(result);
      EXPECT_EQ(commands.size(), 1u);
      if (commands.size() == 1) {
        expect_admin_command(commands[0], work_ / "apps");
      }
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(is_marked_bundle(install_path_, "old"));
    expect_no_staging_left();
  }
}

// An ordinary user owning a bundle with read-only folders: both the old bundle and the unpacked new one must be
// deletable by their owner.
TEST_F(InstallFault, UserReplacesABundleWithReadOnlyFolders) {
  fs::permissions(work_.path(), static_cast<fs::perms>(0755));
  fs::permissions(work_ / "tmp", static_cast<fs::perms>(01777));
  write_file(install_path_ / "Contents/Locked/inside.txt", "old");
  fs::permissions(install_path_ / "Contents/Locked", static_cast<fs::perms>(0555));
  ASSERT_EQ(run({"chown", "-R", "65534:65534", (work_ / "apps").string()}), 0);
  make_release_bundle(work_ / "release/Top.app", false);
  const std::string archive = make_archive(work_ / "release", {"Top.app"});

  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "rename sequence");
    const int status = in_child([&] {
      if (!drop_to_nobody()) return 2;
      const InstallOptions options{.after_step = {}, .atomic_exchange = exchange};
      auto result = install_update(archive, install_path_, no_admin_, options);
      EXPECT_TRUE(result) << (result ? "" : result.error().text);
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(describe_tree(install_path_), expected_release_tree(work_ / "release/Top.app"));
    expect_no_staging_left();
  }
}

// Even putting the previous bundle back fails (the folder closed in between): its backup directory is kept
// rather than deleted, since it holds the only copy.
TEST_F(InstallFault, PreviousBundleIsKeptWhenItCannotBePutBack) {
  bool closed = false;
  const InstallOptions options{.after_step =
                                   [&](InstallStep step) {
                                     if (step == InstallStep::Cleared) closed = set_immutable(work_ / "apps", true);
                                   },
                               .atomic_exchange = false};
  auto result = install_update(archive_, install_path_, no_admin_, options);
  if (!closed) GTEST_SKIP() << "the file system has no immutable flag";
  set_immutable(work_ / "apps", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Operation not permitted");
  EXPECT_FALSE(fs::exists(install_path_));
  int backups = 0;
  for (const std::string& name : listing(work_ / "apps")) {
    if (name.starts_with(".trelmark_current_app")) {
      ++backups;
      EXPECT_TRUE(is_marked_bundle(work_ / "apps" / name / "current_app", "old"));
    }
  }
  EXPECT_EQ(backups, 1);
}

}  // namespace
}  // namespace trelmark::update::test
