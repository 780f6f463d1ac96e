// Sample application bundles for the installation tests.
#pragma once

#include <string>

#include "install/TestTree.h"

namespace trelmark::update::test {

// A bundle with what a release carries: nested folders, names longer than 100 and 255 bytes, framework-style
// symbolic links, a hard link, a sparse file, a file larger than the decoder's blocks, many small files, modes
// 0755/0644/0700/0555/0750 plus a set-user-id file, and a distinct modification time on every entry (with
// nanoseconds when `subsecond_times`).
void make_release_bundle(const fs::path& top, bool subsecond_times);

// A small bundle whose files all say `marker`, to tell old from new.
void make_marked_bundle(const fs::path& top, const std::string& marker);

// True when `top` holds exactly the bundle make_marked_bundle made with `marker`.
bool is_marked_bundle(const fs::path& top, const std::string& marker);

// The tree description make_release_bundle's output must have once unpacked (set-user-id stripped).
std::map<std::string, std::string> expected_release_tree(const fs::path& top);

}  // namespace trelmark::update::test
