// Unpacks a release archive (a gzip-compressed tar of one application bundle) held in memory.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/Result.h"

namespace trelmark::update {

// Unpacks `archive` into the existing directory `destination`, which becomes the bundle folder: the first path
// component of every entry is dropped, and the bundle folder's own entry applies to `destination` itself.
// Directories, regular files, symbolic links and hard links are recreated with their permission bits (0777 mask)
// and modification times; owners and extended attributes are not. Entries that would land outside
// `destination` or be written through a symbolic link are refused. Fails with an `Io` error at the first entry
// that cannot be read or written, leaving whatever was unpacked so far.
Result<void> extract_archive(std::string_view archive, const std::filesystem::path& destination);

}  // namespace trelmark::update
