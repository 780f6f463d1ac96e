// Recursive deletion by descriptor, so that links inside the tree are removed and never followed.
#include "update/RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "update/UniqueFd.h"

namespace trelmark::update {
namespace {

// Deletes depth first: remove_at opens a directory, remove_contents calls remove_at for each
// entry, and the emptied directory is then unlinked. Entries are addressed by name relative to
// their parent's open descriptor, and results are errno values with 0 for success.
struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Our own files may carry modes like 0555; their owner may always restore owner rights.
constexpr mode_t kOwnerAll = 0700;

int remove_at(int parent, const char* name);

int remove_contents(int dir_fd) {
  // closedir also closes the descriptor it was given, so a duplicate is listed and dir_fd stays
  // the caller's.
  const int listing_fd = ::dup(dir_fd);
  if (listing_fd < 0) return errno;
  std::unique_ptr<DIR, DirClose> listing(::fdopendir(listing_fd));
  if (!listing) {
    const int error = errno;
    ::close(listing_fd);
    return error;
  }
  int first_error = 0;
  errno = 0;
  while (const dirent* item = ::readdir(listing.get())) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      const int error = remove_at(dir_fd, item->d_name);
      // A failed entry does not stop the loop; its siblings are still removed.
      if (first_error == 0) first_error = error;
    }
    // readdir returns null both at the end and on failure, and remove_at may have left errno set.
    errno = 0;
  }
  if (errno != 0 && first_error == 0) first_error = errno;
  return first_error;
}

int open_subdirectory(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && ::fchmodat(parent, name, kOwnerAll, 0) == 0) {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

int remove_at(int parent, const char* name) {
  struct stat info{};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) {
    UniqueFd dir(open_subdirectory(parent, name));
    if (!dir) return errno;
    // Mode 0555 can be listed, but its entries cannot be unlinked without the write bit.
    if ((info.st_mode & kOwnerAll) != kOwnerAll) ::fchmod(dir.get(), kOwnerAll);
    if (const int error = remove_contents(dir.get()); error != 0) return error;
  }
  if (::unlinkat(parent, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) return errno == ENOENT ? 0 : errno;
  return 0;
}

}  // namespace

int remove_tree(const std::filesystem::path& path) { return remove_at(AT_FDCWD, path.c_str()); }

}  // namespace trelmark::update
