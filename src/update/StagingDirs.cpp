// Scratch directories beside the bundle, or in the temporary directory when the bundle's folder is closed to us.
#include "update/StagingDirs.h"

#include <stdlib.h>

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>

#include "update/IoError.h"
#include "update/RemoveTree.h"

namespace trelmark::update {
namespace {

constexpr const char* kBackupPrefix = ".trelmark_current_app";
constexpr const char* kExtractionPrefix = ".trelmark_updated_app";

// mkdtemp fills the trailing X's with random characters and makes the directory owner-only; failures are errnos.
std::expected<std::filesystem::path, int> make_unique_dir(const std::filesystem::path& folder, const char* prefix) {
  std::string name = (folder / prefix).string() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(errno);
  return std::filesystem::path(std::move(name));
}

std::expected<StagingDirs, int> make_in(const std::filesystem::path& folder, bool beside_install_path) {
  auto backup = make_unique_dir(folder, kBackupPrefix);
  if (!backup) return std::unexpected(backup.error());
  auto extraction = make_unique_dir(folder, kExtractionPrefix);
  if (!extraction) {
    remove_tree(*backup);
    return std::unexpected(extraction.error());
  }
  return StagingDirs{std::move(*backup), std::move(*extraction), beside_install_path};
}

}  // namespace

Result<StagingDirs> make_staging_dirs(const std::filesystem::path& install_path) {
  auto beside = make_in(install_path.parent_path(), true);
  if (beside) return *beside;
  if (!is_permission_denied(beside.error())) return io_failure(beside.error());
  std::error_code temp_error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(temp_error);
  if (temp_error) return io_failure(temp_error.value());
  auto in_temp = make_in(temp, false);
  if (!in_temp) return io_failure(in_temp.error());
  return *in_temp;
}

StagingGuard::~StagingGuard() {
  if (!keep_extraction_) remove_tree(dirs_.extraction);
  if (!keep_backup_) remove_tree(dirs_.backup);
}

}  // namespace trelmark::update
