// Sample bundles: a full release layout and small marked ones.
#include "install/Bundles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace trelmark::update::test {

// Builds bundle trees on disk and describes what they must look like later. The release bundle is
// made in passes whose order matters: contents first, then the restrictive folder modes, then the
// modification times, since creating an entry changes its folder's time. Its expected tree is read
// back from disk, so the source must still exist when it is asked for. The marked bundle and its
// check spell out the same files separately, so a change to one needs the other.
void make_release_bundle(const fs::path& top, bool subsecond_times) {
  write_file(top / "Contents/Info.plist", "<plist><key>CFBundleExecutable</key><string>trelmark</string></plist>");
  write_file(top / "Contents/MacOS/trelmark", "#!/bin/sh\necho new\n", 0755);
  write_file(top / "Contents/MacOS/helper", "private helper", 0700);
  write_file(top / "Contents/MacOS/setuid-tool", "tool", 04755);
  fs::create_hard_link(top / "Contents/MacOS/trelmark", top / "Contents/MacOS/trelmark-hardlink");
  write_file(top / "Contents/Resources/R\xc3\xa9sum\xc3\xa9.txt", "unicode name");
  const fs::path long_dir = top / "Contents/Resources" / std::string(120, 'd');
  // Relative to the top this path has 19 + 120 + 1 + 154 = 294 bytes, while each name in it stays
  // under the usual limit of 255.
  write_file(long_dir / (std::string(150, 'f') + ".txt"), "path over 255 bytes");
  write_file(top / "Contents/Resources/big.bin", random_bytes(3'300'000) + "some text at the end");
  for (int i = 0; i < 200; ++i) {
    write_file(top / "Contents/Resources/small" / ("file-" + std::to_string(i) + ".txt"), "text " + std::to_string(i));
  }
  const fs::path framework = top / "Contents/Frameworks/Lib.framework";
  write_file(framework / "Versions/A/Lib", "library", 0755);
  fs::create_directory_symlink("A", framework / "Versions/Current");
  fs::create_symlink("Versions/Current/Lib", framework / "Lib");
  fs::create_symlink(std::string(150, 't'), top / "Contents/Resources/long-link-target");
  {
    const fs::path sparse = top / "Contents/Resources/sparse.bin";
    write_file(sparse, "");
    const int fd = ::open(sparse.c_str(), O_WRONLY);
    // Writing 3 bytes at offset 2,097,152 leaves everything before them as a hole that reads as
    // zeros.
    if (fd < 0 || ::pwrite(fd, "end", 3, 2 << 20) != 3) throw std::runtime_error("sparse file");
    ::close(fd);
  }
  write_file(top / "Contents/Resources/read-only/inside.txt", "in a 0555 folder");
  fs::permissions(top / "Contents/Resources/read-only", static_cast<fs::perms>(0555));
  fs::permissions(top / "Contents/Resources", static_cast<fs::perms>(0750));
  fs::permissions(top, static_cast<fs::perms>(0750));

  // Deepest entries first, so that setting a child's time does not disturb a folder already set.
  std::vector<fs::path> entries;
  for (const auto& item : fs::recursive_directory_iterator(top)) entries.push_back(item.path());
  // A path compares less than one that extends it, so descending order reaches a folder after its
  // contents.
  std::ranges::sort(entries, std::greater<>{});
  std::time_t seconds = 1'000'000'000;
  // The two hard-linked names share one inode, so the time set second, for trelmark, shows under
  // both.
  for (const fs::path& entry : entries) set_mtime(entry, seconds++, subsecond_times ? 123'456'789 : 0);
  // The iterator does not yield the top folder itself, so its time is set separately.
  set_mtime(top, 999'999'999, subsecond_times ? 500'000'000 : 0);
}

std::map<std::string, std::string> expected_release_tree(const fs::path& top) {
  auto tree = describe_tree(top);
  tree["Contents/MacOS/setuid-tool"] = "file 0755 tool";
  return tree;
}

void make_marked_bundle(const fs::path& top, const std::string& marker) {
  write_file(top / "Contents/Info.plist", "plist " + marker);
  write_file(top / "Contents/MacOS/trelmark", "program " + marker, 0755);
  write_file(top / "Contents/Resources/data.bin", "data " + marker);
  // Explicit modes keep the umask out of the result, because is_marked_bundle insists on 0755.
  for (const fs::path& folder : {top, top / "Contents", top / "Contents/MacOS", top / "Contents/Resources"}) {
    fs::permissions(folder, static_cast<fs::perms>(0755));
  }
}

bool is_marked_bundle(const fs::path& top, const std::string& marker) {
  std::error_code error;
  if (!fs::is_directory(top, error)) return false;
  const std::map<std::string, std::string> expected = {
      {"Contents", "dir 0755"},
      {"Contents/Info.plist", "file 0644 plist " + marker},
      {"Contents/MacOS", "dir 0755"},
      {"Contents/MacOS/trelmark", "file 0755 program " + marker},
      {"Contents/Resources", "dir 0755"},
      {"Contents/Resources/data.bin", "file 0644 data " + marker},
  };
  return describe_tree(top) == expected;
}

}  // namespace trelmark::update::test
