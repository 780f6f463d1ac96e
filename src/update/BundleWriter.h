// Writes archive entries below the extraction directory without ever following a symbolic link on the way.
#pragma once

#include <sys/stat.h>

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "update/UniqueFd.h"

struct archive;
struct archive_entry;

namespace trelmark::update {

class BundleWriter {
 public:
  // `root` is an open descriptor of the (existing) extraction directory.
  explicit BundleWriter(UniqueFd root);

  // Unpacks the current entry of `reader` (its data is read from there). Directories get their permission bits
  // and modification time only in finish(), after their contents are written.
  Result<void> write(archive* reader, archive_entry* entry);
  Result<void> finish();

 private:
  struct DirectoryMeta {
    mode_t mode = 0;
    bool has_mtime = false;
    timespec mtime{};
  };
  using Components = std::span<const std::string_view>;

  // The directory at `components` below the root, made when missing. A component that is a symbolic link or a
  // file is refused: entries are written only into real directories of this tree.
  Result<int> directory(Components components, std::string_view entry_path);
  Result<void> write_file(archive* reader, archive_entry* entry, int parent, const std::string& name);
  Result<void> make_directory(archive_entry* entry, int parent, const std::string& name, std::string key);
  Result<void> make_symlink(archive_entry* entry, int parent, const std::string& name);
  Result<void> make_hardlink(std::string_view target, int parent, const std::string& name);

  UniqueFd root_;
  std::string cached_key_;  // the directory reached last, reused while entries stay in it
  UniqueFd cached_;
  std::map<std::string, DirectoryMeta> directories_;  // by path below the root; "" is the root itself
};

}  // namespace trelmark::update
