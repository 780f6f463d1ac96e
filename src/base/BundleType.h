// The kind of installation package the running program came from, as the packaging step wrote it into the file.
#pragma once

#include <optional>
#include <string_view>

namespace trelmark {

// "deb", "rpm", "appimage", "msi", "nsis" or "app"; none when the packaging step wrote no kind.
std::optional<std::string_view> written_bundle_type();

}  // namespace trelmark
