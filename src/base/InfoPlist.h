// Reading a bundle's Info.plist (XML or binary).
#pragma once

#include <filesystem>
#include <string>

namespace trelmark {

// The CFBundleExecutable string of the property list at `info_plist`, or empty when the file cannot be read or
// holds no such string. A string with a NUL inside is handed over as far as its first NUL.
std::string bundle_executable(const std::filesystem::path& info_plist);

}  // namespace trelmark
