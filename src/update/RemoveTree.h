// Deletes a file or a whole directory tree, never following symbolic links.
#pragma once

#include <filesystem>

namespace trelmark::update {

// Removes `path` and, for a directory, everything below it. A directory that denies its owner writing or
// searching (an unpacked read-only folder) is opened up first. Nothing there is not an error. Returns 0 or the
// errno of the first failure.
int remove_tree(const std::filesystem::path& path);

}  // namespace trelmark::update
