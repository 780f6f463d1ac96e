// The two scratch directories of one installation: where the new bundle is unpacked and where the old one waits.
#pragma once

#include <filesystem>

#include "base/Result.h"

namespace trelmark::update {

struct StagingDirs {
  std::filesystem::path backup;      // receives the installed bundle as "current_app" while it is replaced
  std::filesystem::path extraction;  // the new bundle is unpacked here
  // False when the install path's folder refused them (no permission) and they were made in the system's
  // temporary directory instead: then only the administrator can replace the bundle.
  bool beside_install_path = true;
};

// Makes both, each with a fixed hidden name prefix and random characters, beside `install_path` so that the
// new bundle can be renamed into place on the same file system. Falls back to the system's temporary directory
// when that folder denies permission.
Result<StagingDirs> make_staging_dirs(const std::filesystem::path& install_path);

// Deletes both with everything in them. Once the previous bundle could not be put back, `keep_backup`
// spares the backup directory: it then holds the only copy. Likewise `keep_extraction` spares the new bundle
// when nothing else is left.
class StagingGuard {
 public:
  explicit StagingGuard(StagingDirs dirs) : dirs_(std::move(dirs)) {}
  ~StagingGuard();
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

  const StagingDirs& dirs() const { return dirs_; }
  void keep_backup() { keep_backup_ = true; }
  void keep_extraction() { keep_extraction_ = true; }

 private:
  StagingDirs dirs_;
  bool keep_backup_ = false;
  bool keep_extraction_ = false;
};

}  // namespace trelmark::update
