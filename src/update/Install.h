// Installs a verified release archive over the application bundle.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::update {

// Runs one shell command with administrator rights on the main thread and waits for it (the platform layer's
// prompt). Fails when it could not be queued, the command failed, or the user cancelled.
using AdminRunner = std::function<Result<void>(const std::string& shell_command)>;

// The points between the steps of an installation, for observing it (and, in tests, for stopping it there).
enum class InstallStep {
  StagingMade,  // both scratch directories exist
  Extracted,    // the new bundle is complete in the extraction directory
  Exchanged,    // atomic exchange done: the new bundle is in place, the old one at the extraction path
  MovedAside,   // rename sequence: the old bundle is in the backup directory, the install path is free
  Cleared,      // rename sequence: nothing is left at the install path, the new bundle goes there next
  Placed,       // the new bundle is at the install path, by whichever path
  Touched,      // "touch" has run on the install path
};

struct InstallOptions {
  std::function<void(InstallStep)> after_step;
  // Off: use the rename sequence that file systems without an atomic exchange get.
  bool atomic_exchange = true;
};

// Unpacks `archive` (gzip + tar of one bundle, already verified) and puts it at `install_path` in place of the
// installed bundle, asking `run_as_admin` to do the replacement when permission is denied ("Failed to move the
// new app into place" when that fails). Blocks; never call it on the main thread (the administrator prompt runs
// there). Failures are `Io` errors and leave the previous bundle at `install_path`, except where the
// administrator's command failed after removing it. Both scratch directories are deleted when it returns, but
// for a backup that holds a previous bundle which could not be put back.
Result<void> install_update(std::string_view archive, const std::filesystem::path& install_path,
                            const AdminRunner& run_as_admin, const InstallOptions& options = {});

}  // namespace trelmark::update
