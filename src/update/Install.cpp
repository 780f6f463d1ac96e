// Replaces the installed bundle with the unpacked new one: an atomic exchange where the file system has one,
// otherwise a move aside and a rename, and the administrator's command where permission is denied.
#include "update/Install.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/DiagnosticLog.h"
#include "update/AdminCommand.h"
#include "update/Extract.h"
#include "update/IoError.h"
#include "update/RemoveTree.h"
#include "update/StagingDirs.h"

extern char** environ;

namespace trelmark::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAdminFailure = "Failed to move the new app into place";

// Swaps two paths in one step; the errno on failure.
int exchange_paths(const fs::path& first, const fs::path& second) {
#if defined(__linux__)
  return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#elif defined(__APPLE__)
  return ::renamex_np(first.c_str(), second.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
#else
  return ENOTSUP;
#endif
}

bool exchange_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Moving a folder into another one needs write permission on the folder itself (its ".." changes). The exchange
// stays within one folder and would not ask, then leave an old bundle we may not delete; so a bundle folder we
// may not write to takes the administrator path, as moving it aside would. Returns that errno, or 0.
int folder_not_writable(const fs::path& target) {
  struct stat info{};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return is_permission_denied(errno) ? errno : 0;
}

int rename_path(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; }

struct Replacement {
  int error = 0;
  bool needs_admin = false;  // the installed bundle could not be moved for lack of permission
};

class Installer {
 public:
  Installer(const fs::path& target, StagingGuard& staging, const InstallOptions& options)
      : target_(target), staging_(staging), options_(options) {}

  void step(InstallStep reached) const {
    if (options_.after_step) options_.after_step(reached);
  }

  Replacement replace() {
    const fs::path& extraction = staging_.dirs().extraction;
    if (const int denied = folder_not_writable(target_); denied != 0) return {denied, true};
    if (options_.atomic_exchange) {
      const int exchanged = exchange_paths(extraction, target_);
      if (exchanged == 0) {
        // The old bundle now sits at the extraction path and goes with it.
        step(InstallStep::Exchanged);
        return {};
      }
      if (exchanged == ENOENT) return {rename_path(extraction, target_)};
      if (!exchange_unsupported(exchanged)) return {exchanged, is_permission_denied(exchanged)};
    }
    return replace_in_sequence();
  }

 private:
  Replacement replace_in_sequence() {
    const fs::path& extraction = staging_.dirs().extraction;
    const fs::path aside = staging_.dirs().backup / "current_app";
    if (const int moved = rename_path(target_, aside); moved != 0) {
      if (moved == ENOENT) return {rename_path(extraction, target_)};
      return {moved, is_permission_denied(moved)};
    }
    step(InstallStep::MovedAside);
    int placed = remove_tree(target_);
    if (placed == 0) {
      step(InstallStep::Cleared);
      placed = rename_path(extraction, target_);
    }
    if (placed != 0) put_back(aside);
    return {placed};
  }

  // The previous bundle returns to the install path before the error does; if even that fails, the backup
  // directory is kept, since it holds the only copy.
  void put_back(const fs::path& aside) {
    if (remove_tree(target_) != 0 || rename_path(aside, target_) != 0) staging_.keep_backup();
  }

  const fs::path& target_;
  StagingGuard& staging_;
  const InstallOptions& options_;
};

// Marks the bundle as changed for the system's caches; its outcome does not matter.
void touch(const fs::path& target) {
  std::string program = "touch";
  std::string argument = target.native();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<void> install_update(std::string_view archive, const fs::path& install_path, const AdminRunner& run_as_admin,
                            const InstallOptions& options) {
  std::error_code error;
  fs::path target = fs::absolute(install_path, error);
  if (error) return io_failure(error.value());
  if (!target.has_filename()) target = target.parent_path();

  auto dirs = make_staging_dirs(target);
  if (!dirs) return std::unexpected(dirs.error());
  StagingGuard staging(std::move(*dirs));
  Installer installer(target, staging, options);
  installer.step(InstallStep::StagingMade);

  if (auto unpacked = extract_archive(archive, staging.dirs().extraction); !unpacked) return unpacked;
  installer.step(InstallStep::Extracted);

  // Staging outside the bundle's folder means that folder denied us permission: only the administrator can
  // replace the bundle there.
  const Replacement replaced =
      staging.dirs().beside_install_path ? installer.replace() : Replacement{EACCES, true};
  if (replaced.needs_admin) {
    diag::debug("app installation needs admin privileges");
    const bool done = run_as_admin && run_as_admin(admin_replace_command(staging.dirs().extraction, target));
    if (!done) {
      // The command removes the old bundle before it moves the new one in: if that move failed, the new bundle
      // in the extraction directory is the only one left, so it is kept.
      std::error_code ignored;
      if (!fs::exists(fs::symlink_status(target, ignored))) staging.keep_extraction();
      return update_failure(UpdateErrorKind::Io, kAdminFailure);
    }
  } else if (replaced.error != 0) {
    return io_failure(replaced.error);
  }
  installer.step(InstallStep::Placed);
  touch(target);
  installer.step(InstallStep::Touched);
  return {};
}

}  // namespace trelmark::update
