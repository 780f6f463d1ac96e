// Helpers for installation tests: scratch folders, files, real tar and gzip runs, and tree descriptions.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Files.h"
#include "support/TempDir.h"

namespace trelmark::update::test {

namespace fs = std::filesystem;

using test_support::TempDir;
using test_support::read_file;
using test_support::set_immutable;
using test_support::write_file;

// Runs a program (looked up in PATH) and returns its exit status, or -1 when it could not run.
int run(const std::vector<std::string>& argv, const fs::path& working_dir = {});

// Sets the modification time without following a final symbolic link.
void set_mtime(const fs::path& path, std::time_t seconds, long nanoseconds = 0);
std::string random_bytes(std::size_t size);

// Each entry below `root` (relative path) described by type, full mode bits and content or link target.
std::map<std::string, std::string> describe_tree(const fs::path& root);
// Each entry's modification time in nanoseconds.
std::map<std::string, long long> mtimes(const fs::path& root);

// tar -cf of `members` (relative to `base`) with `options`, then gzip; returns the .tar.gz bytes.
std::string make_archive(const fs::path& base, const std::vector<std::string>& members,
                         const std::vector<std::string>& options = {});
// gzip -n of an existing tar file; returns the compressed bytes.
std::string gzip_file(const fs::path& tar_file);

// Runs `body` in a forked child and returns its exit status (the child ends with body's result); -1 if it died.
int in_child(const std::function<int()>& body);

// Moves this process into a mount namespace of its own (once), so test mounts vanish with it.
bool private_mounts();

// Names directly inside `folder`.
std::vector<std::string> listing(const fs::path& folder);

// Sets TMPDIR for the lifetime of the object.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& folder);
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace trelmark::update::test
