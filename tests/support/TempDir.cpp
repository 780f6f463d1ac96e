// Scratch folders for tests.
#include "support/TempDir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace trelmark::test_support {

namespace fs = std::filesystem;

// Creates scratch folders and removes them even when a test left immutable files inside.
// set_immutable reads the inode flags first and writes them back with one bit changed, so the
// others survive; the destructor uses it to prepare the tree for remove_all.
bool set_immutable(const fs::path& path, bool immutable) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

TempDir::TempDir(std::string_view prefix) {
  std::string name = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in name's own buffer, so name is the real path only after this
  // call.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code error;
  // The iterator below yields only what lies inside path_, so the folder's own flag is lifted
  // here; Linux refuses to delete entries from an immutable folder.
  set_immutable(path_, false);
  for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink()) set_immutable(it->path(), false);
  }
  fs::remove_all(path_, error);
}

}  // namespace trelmark::test_support
