// Writing the packaging kind into an executable, where the updater reads it to choose its platform entry.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/Result.h"

namespace trelmark::release {

// Writes `kind` ("deb", "rpm", "appimage", "msi", "nsis" or "app") into the packaging marker of `executable`, in
// place. Fails unless the file holds exactly one marker.
Result<void> mark_bundle_type(const std::filesystem::path& executable, std::string_view kind);

}  // namespace trelmark::release
