// The kind of installation package the running program came from, as the packaging step wrote it into the file.
#include "base/BundleType.h"

#include <cstddef>
#include <string>

namespace trelmark {
namespace {

// Packaging marker: installers for other systems overwrite the bytes after "=" in the executable file with
// their kind, NUL-terminated. A macOS bundle leaves it empty.
[[gnu::used]] volatile const char kBundleMarker[] = "TRELMARK_BUNDLE_TYPE=\0\0\0\0\0\0\0\0\0\0\0\0";
constexpr std::size_t kMarkerPrefix = sizeof("TRELMARK_BUNDLE_TYPE=") - 1;

}  // namespace

std::optional<std::string_view> written_bundle_type() {
  static const std::optional<std::string> type = []() -> std::optional<std::string> {
    std::string word;
    for (std::size_t i = kMarkerPrefix; i < sizeof kBundleMarker && kBundleMarker[i] != '\0'; ++i) {
      word += kBundleMarker[i];
    }
    for (std::string_view known : {"deb", "rpm", "appimage", "msi", "nsis", "app"}) {
      if (word == known) return word;
    }
    return std::nullopt;
  }();
  if (!type) return std::nullopt;
  return std::string_view(*type);
}

}  // namespace trelmark
