// Download (with verification), then installation: the first error ends it.
#include "update/DownloadAndInstall.h"

namespace trelmark::update {

Result<void> download_and_install(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                  const FinishCallback& on_finish, const AdminRunner& run_as_admin) {
  auto archive = download(update, on_chunk, on_finish);
  if (!archive) return std::unexpected(archive.error());
  return install_update(archive->view(), update.install_path, run_as_admin);
}

}  // namespace trelmark::update
