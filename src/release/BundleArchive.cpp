// Application bundles as the updater installs them: checking a bundle folder, packing it into a release archive.
#include "release/BundleArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/InfoPlist.h"

namespace trelmark::release {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Owning deleters, so that each early return in add_entry() and pack_bundle() still releases the
// libarchive object.
struct WriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// The write callback that pack_bundle() registers: `client` is the string passed to
// archive_write_open(). Returning the full size tells libarchive that the whole block was taken.
la_ssize_t append_to_string(archive*, void* client, const void* buffer, size_t size) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), size);
  return static_cast<la_ssize_t>(size);
}

std::string archive_text(archive* handle) {
  // libarchive gives null when it has recorded no message, and a std::string must not be built
  // from null.
  const char* text = archive_error_string(handle);
  return text ? text : "the archive writer failed";
}

// Every path below `root`, parents before children, siblings in byte order of their names.
Result<std::vector<fs::path>> walk(const fs::path& root) {
  std::vector<fs::path> out;
  std::vector<fs::path> names;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename());
  // A read error also ends the loop, so it has to be told apart here from a folder that simply ran
  // out of names.
  if (error) return fail("Cannot read the folder " + quoted(root) + ": " + error.message());
  // The file system lists names in no particular order; sorting is what makes two packings of one
  // folder agree. Siblings are sorted before descending, so "a", "a/x", "a.txt" come in that
  // order, although "a.txt" sorts before "a/x" as plain text.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const fs::path path = root / name;
    out.push_back(path);
    // The status of the link itself, not of its target: a link to a folder is listed as an entry
    // but not entered, so its target is not packed twice and a link to a parent cannot loop.
    if (fs::is_directory(fs::symlink_status(path))) {
      auto below = walk(path);
      if (!below) return below;
      out.insert(out.end(), below->begin(), below->end());
    }
  }
  return out;
}

Result<void> add_entry(archive* writer, const fs::path& path, const std::string& name) {
  struct stat info{};
  // lstat describes a symbolic link rather than what it points to; with stat the S_ISLNK branch
  // below would not be reached.
  if (::lstat(path.c_str(), &info) != 0) return fail("Cannot read " + quoted(path) + ": " + std::strerror(errno));
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname_utf8(entry.get(), name.c_str());
  // Keeps the nine permission bits and drops the file type, setuid, setgid and sticky bits:
  // 0104755 becomes 0755.
  archive_entry_set_perm(entry.get(), info.st_mode & 0777);
  archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, 0);
  // A fixed owner, so the account that packs the bundle leaves no trace in the bytes.
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  archive_entry_set_uname(entry.get(), "root");
  archive_entry_set_gname(entry.get(), "root");
  std::string content;
  if (S_ISDIR(info.st_mode)) {
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
  } else if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    // The target is stored as the link spells it, unresolved, so a relative link still works where
    // the bundle is unpacked.
    const fs::path target = fs::read_symlink(path, error);
    if (error) return fail("Cannot read the link " + quoted(path) + ": " + error.message());
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_symlink_utf8(entry.get(), target.c_str());
  } else if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("Cannot read " + quoted(path));
    // The content is read before the header is written, because a tar header states the size ahead
    // of the data. Taking the size from what was read keeps the two in agreement.
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
  } else {
    return fail("A bundle holds only files, folders and symbolic links: " + quoted(path));
  }
  if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) return fail(archive_text(writer));
  // Folders, links and empty files leave `content` empty and consist of a header alone.
  if (!content.empty() && archive_write_data(writer, content.data(), content.size()) < 0)
    return fail(archive_text(writer));
  return {};
}

}  // namespace

Result<fs::path> bundle_executable(const fs::path& bundle) {
  if (!fs::is_directory(bundle)) return fail("Not a bundle folder: " + quoted(bundle));
  const fs::path info_plist = bundle / "Contents" / "Info.plist";
  if (!fs::is_regular_file(info_plist)) return fail("The bundle has no Contents/Info.plist: " + quoted(bundle));
  const std::string name = trelmark::bundle_executable(info_plist);
  if (name.empty()) return fail("Contents/Info.plist names no CFBundleExecutable: " + quoted(info_plist));
  // The name is joined to Contents/MacOS below, so a separator or a dot name could lead out of
  // that folder: "../x" is refused here.
  if (name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail("CFBundleExecutable must be a plain file name: \"" + name + "\"");
  const fs::path executable = bundle / "Contents" / "MacOS" / name;
  if (!fs::is_regular_file(executable) || ::access(executable.c_str(), X_OK) != 0)
    return fail("The executable that Info.plist names is missing or not executable: " + quoted(executable));
  return executable;
}

// Validates the bundle first, then lists its paths with walk() and feeds them to add_entry() one
// by one; the compressed bytes collect in `out`. The first failure ends the packing, and no
// partial archive is returned.
Result<std::string> pack_bundle(const fs::path& bundle) {
  if (auto executable = bundle_executable(bundle); !executable) return std::unexpected(executable.error());
  fs::path root = bundle.lexically_normal();
  // A trailing slash leaves an empty last component: "out/My.app/" steps up to "out/My.app", so
  // that `top` is "My.app".
  if (root.filename().empty()) root = root.parent_path();
  const std::string top = root.filename().string();
  auto paths = walk(root);
  if (!paths) return std::unexpected(paths.error());

  // Declared before the writer so that it is destroyed after it: freeing a writer that is still
  // open closes it, which can still append here.
  std::string out;
  std::unique_ptr<archive, WriteFree> writer(archive_write_new());
  // pax for long names; no time stamp in the gzip header, so the same bundle packs to the same bytes.
  if (archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK ||
      archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
      archive_write_set_options(writer.get(), "gzip:!timestamp") != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
      archive_write_open(writer.get(), &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
    return fail(archive_text(writer.get()));
  if (auto added = add_entry(writer.get(), root, top + "/"); !added) return std::unexpected(added.error());
  for (const auto& path : *paths) {
    // Names are relative to the bundle's own folder: for the root "out/My.app", the path
    // "out/My.app/Contents/Info.plist" is stored as "My.app/Contents/Info.plist".
    std::string name = top + "/" + path.lexically_relative(root).generic_string();
    if (fs::is_directory(fs::symlink_status(path))) name += "/";
    if (auto added = add_entry(writer.get(), path, name); !added) return std::unexpected(added.error());
  }
  // Closing writes the end of the tar and flushes the gzip filter into `out`; before this the
  // archive is incomplete.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(archive_text(writer.get()));
  return out;
}

}  // namespace trelmark::release
