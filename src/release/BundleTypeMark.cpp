// Writing the packaging kind into an executable, where the updater reads it to choose its platform entry.
#include "release/BundleTypeMark.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace trelmark::release {
namespace {

// The marker's text and the room after it (base/BundleType.cpp): twelve bytes, NUL-terminated words.
constexpr std::string_view kPrefix = "TRELMARK_BUNDLE_TYPE=";
constexpr std::size_t kRoom = 12;

}  // namespace

Result<void> mark_bundle_type(const std::filesystem::path& executable, std::string_view kind) {
  constexpr std::array<std::string_view, 6> kinds{"deb", "rpm", "appimage", "msi", "nsis", "app"};
  if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
    return fail("Unknown bundle type \"" + std::string(kind) + "\" (deb, rpm, appimage, msi, nsis or app)");
  std::fstream file(executable, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return fail("Cannot open " + executable.string() + " for writing");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find(kPrefix);
  if (at == std::string::npos || at + kPrefix.size() + kRoom > bytes.size())
    return fail("No packaging marker in " + executable.string());
  if (bytes.find(kPrefix, at + 1) != std::string::npos)
    return fail("More than one packaging marker in " + executable.string());
  std::string room(kRoom, '\0');
  room.replace(0, kind.size(), kind);
  file.clear();
  file.seekp(static_cast<std::streamoff>(at + kPrefix.size()));
  file.write(room.data(), static_cast<std::streamsize>(room.size()));
  if (!file.flush()) return fail("Cannot write " + executable.string());
  return {};
}

}  // namespace trelmark::release
