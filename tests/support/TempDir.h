// Scratch folders for tests: a fresh folder under the system's temporary folder, removed with the object.
#pragma once

#include <filesystem>
#include <string_view>

namespace trelmark::test_support {

// Sets or clears a file's immutable flag (chattr +i); false where the file system or the caller's rights refuse.
bool set_immutable(const std::filesystem::path& path, bool immutable);

// Removed with its contents, immutable flags lifted first, whatever a test left in it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "trelmark-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

}  // namespace trelmark::test_support
