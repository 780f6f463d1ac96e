// Download (with verification), then installation: the first error ends it.
#pragma once

#include "update/Download.h"
#include "update/Install.h"

namespace trelmark::update {

// Blocks on the network and the disk, and may wait for the main thread: never call it there.
Result<void> download_and_install(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                  const FinishCallback& on_finish, const AdminRunner& run_as_admin);

}  // namespace trelmark::update
