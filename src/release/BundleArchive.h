// Application bundles as the updater installs them: checking a bundle folder, packing it into a release archive.
#pragma once

#include <filesystem>
#include <string>

#include "base/Result.h"

namespace trelmark::release {

// The program a bundle starts: the file in Contents/MacOS that Contents/Info.plist names under
// CFBundleExecutable. Fails, naming what is wrong, unless that file exists and is executable.
Result<std::filesystem::path> bundle_executable(const std::filesystem::path& bundle);

// The gzip-compressed tar of `bundle`: one top folder named after the bundle folder, then every file, folder and
// symbolic link below it in name order, with its permission bits and modification time, owned by root. The same
// folder gives the same bytes. Refuses a bundle that bundle_executable() refuses, and special files.
Result<std::string> pack_bundle(const std::filesystem::path& bundle);

}  // namespace trelmark::release
