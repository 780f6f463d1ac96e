// Unpacks entries with descriptor-relative calls, so a symbolic link in the archive can never redirect a write.
#include "update/BundleWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ranges>
#include <utility>
#include <vector>

#include "update/ArchivePtr.h"
#include "update/EntryPath.h"
#include "update/IoError.h"

namespace trelmark::update {
namespace {

// Only the read, write and execute bits are applied: never set-user-id, set-group-id or sticky.
constexpr mode_t kPermissionMask = 0777;

// Builds the key form used by cached_key_ and directories_: {"Contents", "MacOS"} becomes
// "Contents/MacOS", and no components give "", the root's key. split() is the inverse.
std::string join(std::span<const std::string_view> components) {
  std::string joined;
  for (std::string_view component : components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

// The returned views point into `joined`, so its text must outlive them. The last component has no
// slash after it; both min() calls clamp to the text's end there, which leaves `joined` empty and
// stops the loop.
std::vector<std::string_view> split(std::string_view joined) {
  std::vector<std::string_view> components;
  while (!joined.empty()) {
    const std::size_t slash = std::min(joined.find('/'), joined.size());
    components.push_back(joined.substr(0, slash));
    joined.remove_prefix(std::min(slash + 1, joined.size()));
  }
  return components;
}

const char* entry_path_of(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  return path != nullptr ? path : archive_entry_pathname_utf8(entry);
}

// Opens (and with `create`, first makes) the directory `name` in `parent`; -errno on failure.
int open_directory(int parent, const std::string& name, bool create) {
  // O_NOFOLLOW together with O_DIRECTORY makes the open fail on a link or a file, so a descriptor
  // from here is a real directory.
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST is no failure here: the second open decides whether what now has that name is a
    // usable directory.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -errno;
    fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd >= 0 ? fd : -errno;
}

bool is_symlink(int parent, const std::string& name) {
  struct stat info{};
  return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Walks `components` from `start` one real directory at a time.
Result<UniqueFd> walk(int start, std::span<const std::string_view> components, bool create,
                      std::string_view entry_path) {
  // Each step opens relative to the descriptor before it, which is closed only once the next one
  // is open. With no components the result is an empty UniqueFd, and callers must then use their
  // own start descriptor.
  UniqueFd current;
  for (std::string_view component : components) {
    const std::string name(component);
    const int base = current ? current.get() : start;
    const int fd = open_directory(base, name, create);
    if (fd < 0) {
      // Opening a link can fail with ELOOP or ENOTDIR, and a plain file gives ENOTDIR too, so
      // is_symlink() looks again to pick the right message.
      if ((-fd == ELOOP || -fd == ENOTDIR) && is_symlink(base, name)) {
        return io_failure("Refusing to write through a symbolic link: " + std::string(entry_path));
      }
      return io_failure(-fd);
    }
    current.reset(fd);
  }
  return current;
}

// Runs `make` for a fresh name; whatever non-directory already sits there is replaced, never written through.
template <typename Make>
int replacing(int parent, const std::string& name, Make make) {
  // `make` must return 0 or leave its reason in errno. unlinkat without AT_REMOVEDIR does not
  // remove directories, so an entry cannot displace a folder already unpacked. There is a single
  // retry; a second EEXIST is returned to the caller.
  if (make() == 0) return 0;
  if (errno != EEXIST) return errno;
  if (::unlinkat(parent, name.c_str(), 0) != 0) return errno;
  return make() == 0 ? 0 : errno;
}

int write_all(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* bytes = static_cast<const std::byte*>(data);
  while (size > 0) {
    // pwrite may take fewer bytes than asked, so pointer, size and offset advance together. After
    // EINTR nothing has been written and the same range is tried again.
    const ssize_t written = ::pwrite(fd, bytes, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

timespec mtime_of(archive_entry* entry) {
  return timespec{.tv_sec = archive_entry_mtime(entry), .tv_nsec = archive_entry_mtime_nsec(entry)};
}

}  // namespace

BundleWriter::BundleWriter(UniqueFd root) : root_(std::move(root)) {}

// The descriptor returned is borrowed from root_ or cached_: use it before the next call of
// directory() or finish(), and do not close it.
Result<int> BundleWriter::directory(Components components, std::string_view entry_path) {
  if (components.empty()) return root_.get();
  std::string key = join(components);
  if (cached_ && key == cached_key_) return cached_.get();
  // Entries mostly follow their parent: continue from the directory reached last when it is an ancestor.
  std::size_t known = 0;
  int start = root_.get();
  UniqueFd ancestor;
  // The '/' test keeps "Contents/MacOSX" from passing as a child of "Contents/MacOS". With
  // "Contents" cached and "Contents/MacOS" wanted, `known` is 0 + 1 = 1, so only "MacOS" is walked
  // from the cached descriptor.
  if (cached_ && key.size() > cached_key_.size() && key.starts_with(cached_key_) && key[cached_key_.size()] == '/') {
    known = static_cast<std::size_t>(std::ranges::count(cached_key_, '/')) + 1;
    ancestor = std::move(cached_);
    start = ancestor.get();
  }
  // If the walk fails, cached_ stays empty, and the old cached_key_ is then ignored because each
  // use of it tests cached_ first.
  cached_.reset();
  auto reached = walk(start, components.subspan(known), true, entry_path);
  if (!reached) return std::unexpected(reached.error());
  cached_ = *reached ? std::move(*reached) : std::move(ancestor);
  cached_key_ = std::move(key);
  return cached_.get();
}

Result<void> BundleWriter::write(archive* reader, archive_entry* entry) {
  const char* entry_path = entry_path_of(entry);
  if (entry_path == nullptr) return io_failure("Archive entry without a path");
  auto components = bundle_relative_path(entry_path);
  if (!components) return std::unexpected(components.error());
  const char* link_target = archive_entry_hardlink(entry);
  const mode_t type = archive_entry_filetype(entry);
  // An entry that names the extraction directory itself creates nothing; it only records the mode
  // and time that finish() gives to the root.
  if (components->empty()) {
    if (type != AE_IFDIR || link_target != nullptr) {
      return io_failure("The archive's top entry is not a folder: " + std::string(entry_path));
    }
    directories_[""] = DirectoryMeta{archive_entry_perm(entry) & kPermissionMask,
                                     archive_entry_mtime_is_set(entry) != 0, mtime_of(entry)};
    return {};
  }
  const Components all(*components);
  // Parents are made on demand, so an archive may list a file before its folder, or never list the
  // folder. Such folders get no entry in directories_ and keep the mode mkdirat gave them.
  auto parent = directory(all.first(all.size() - 1), entry_path);
  if (!parent) return std::unexpected(parent.error());
  const std::string name(all.back());
  // Tested before the type, because an entry with a link target stands for another file's contents
  // whatever its type field says.
  if (link_target != nullptr) return make_hardlink(link_target, *parent, name);
  switch (type) {
    case AE_IFDIR:
      return make_directory(entry, *parent, name, join(all));
    case AE_IFREG:
      return write_file(reader, entry, *parent, name);
    case AE_IFLNK:
      return make_symlink(entry, *parent, name);
    default:
      // Device nodes, pipes and sockets have no place in an application bundle and are not recreated.
      return {};
  }
}

Result<void> BundleWriter::write_file(archive* reader, archive_entry* entry, int parent, const std::string& name) {
  UniqueFd file;
  const int made = replacing(parent, name, [&] {
    // O_EXCL makes sure the file is new, so data never goes into an existing file or through a
    // link. The mode is 0600 until the end, which lets an entry marked read-only still be filled.
    file.reset(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file ? 0 : -1;
  });
  if (made != 0) return io_failure(made);
  la_int64_t end = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // Warnings are tolerated and their block is written; only codes below ARCHIVE_WARN, which are
    // failures, stop the file.
    if (status < ARCHIVE_WARN) return io_failure(archive_message(reader, "Unreadable tar stream"));
    // Blocks carry their own offsets, and a gap between two of them is left as a hole that reads
    // as zeros.
    if (const int error = write_all(file.get(), block, size, offset); error != 0) return io_failure(error);
    end = offset + static_cast<la_int64_t>(size);
  }
  // A sparse file may end in a hole that no data block reaches.
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > end &&
      ::ftruncate(file.get(), archive_entry_size(entry)) != 0) {
    return io_failure(errno);
  }
  // Mode and time come after the data, since each write would renew the modification time. Both go
  // through the descriptor, not the name. UTIME_OMIT leaves the access time alone.
  if (::fchmod(file.get(), archive_entry_perm(entry) & kPermissionMask) != 0) return io_failure(errno);
  if (archive_entry_mtime_is_set(entry) != 0) {
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, mtime_of(entry)};
    if (::futimens(file.get(), times) != 0) return io_failure(errno);
  }
  // Closed by hand because some file systems report a failed write only at close.
  if (const int error = file.close(); error != 0) return io_failure(error);
  return {};
}

Result<void> BundleWriter::make_directory(archive_entry* entry, int parent, const std::string& name,
                                          std::string key) {
  // An existing directory is accepted, as an earlier entry's parents may have made it; a file or
  // link of that name is an error and is not replaced.
  if (::mkdirat(parent, name.c_str(), 0777) != 0) {
    if (errno != EEXIST) return io_failure(errno);
    struct stat info{};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return io_failure(errno);
    if (!S_ISDIR(info.st_mode)) return io_failure(EEXIST);
  }
  // A directory listed twice keeps the values of its last entry.
  directories_[std::move(key)] = DirectoryMeta{archive_entry_perm(entry) & kPermissionMask,
                                               archive_entry_mtime_is_set(entry) != 0, mtime_of(entry)};
  return {};
}

Result<void> BundleWriter::make_symlink(archive_entry* entry, int parent, const std::string& name) {
  const char* target = archive_entry_symlink(entry);
  if (target == nullptr) target = archive_entry_symlink_utf8(entry);
  if (target == nullptr) return io_failure("Symbolic link entry without a target: " + std::string(entry_path_of(entry)));
  // The target text is stored as the archive gives it, even if it leads out of the bundle. Later
  // entries whose path runs through this link are refused by walk().
  const int made = replacing(parent, name, [&] { return ::symlinkat(target, parent, name.c_str()); });
  if (made != 0) return io_failure(made);
  if (archive_entry_mtime_is_set(entry) != 0) {
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, mtime_of(entry)};
    // AT_SYMLINK_NOFOLLOW sets the time of the link itself; without it the file it points to would
    // be changed.
    if (::utimensat(parent, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return io_failure(errno);
  }
  return {};
}

Result<void> BundleWriter::make_hardlink(std::string_view target, int parent, const std::string& name) {
  // The target is a path inside the archive, not relative to the link, so it passes the same check
  // as entry paths. Its folders are not created: the target has to be unpacked before the link.
  auto components = bundle_relative_path(target);
  if (!components) return std::unexpected(components.error());
  if (components->empty()) return io_failure("Refusing a hard link to the bundle folder: " + std::string(target));
  const Components all(*components);
  // Walked apart from the cached directory, which `parent` may be.
  auto target_parent = walk(root_.get(), all.first(all.size() - 1), false, target);
  if (!target_parent) return std::unexpected(target_parent.error());
  const int from = *target_parent ? target_parent->get() : root_.get();
  const std::string target_name(all.back());
  const int made = replacing(parent, name, [&] {
    // Flag 0 means a target that is itself a symbolic link is not followed.
    return ::linkat(from, target_name.c_str(), parent, name.c_str(), 0);
  });
  if (made != 0) return io_failure(made);
  return {};
}

Result<void> BundleWriter::finish() {
  cached_.reset();
  // Descendants before ancestors (a path sorts after every prefix of it, so reverse path order gives that): a
  // parent that loses its write or search bit must not block its children's turn.
  for (const auto& [key, meta] : directories_ | std::views::reverse) {
    // The root's key "" splits into no components, so walk() returns an empty descriptor and root_
    // is used. It sorts first in the map and is therefore handled last.
    const std::vector<std::string_view> components = split(key);
    auto opened = walk(root_.get(), components, false, key);
    if (!opened) return std::unexpected(opened.error());
    const int fd = *opened ? opened->get() : root_.get();
    if (::fchmod(fd, meta.mode) != 0) return io_failure(errno);
    if (meta.has_mtime) {
      // Times wait until now because creating an entry in a directory renews that directory's
      // modification time.
      const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, meta.mtime};
      if (::futimens(fd, times) != 0) return io_failure(errno);
    }
  }
  return {};
}

}  // namespace trelmark::update
