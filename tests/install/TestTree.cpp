// Scratch folders, processes and tree descriptions for the installation tests.
#include "install/TestTree.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

// Gives the installation tests real programs, processes and file trees to work with. make_archive
// runs tar through run() and hands the result to gzip_file, which returns the compressed bytes,
// while describe_tree, mtimes and listing turn folders into values that tests can compare with ==.
// Setup helpers throw when a step fails; run and in_child report failure as -1. ScopedTmpdir
// changes the environment of the whole process, which children started by run inherit through
// environ.
extern char** environ;

namespace trelmark::update::test {

int run(const std::vector<std::string>& argv, const fs::path& working_dir) {
  std::vector<char*> args;
  // posix_spawnp wants writable char pointers, so the arguments are copied. The copies are
  // complete before their addresses are taken and are not changed afterwards.
  std::vector<std::string> copies = argv;
  for (std::string& arg : copies) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change happens in the child alone; this process keeps its working directory.
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so anything but 0 is a failure.
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_mtime(const fs::path& path, std::time_t seconds, long nanoseconds) {
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time.
  const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = seconds, .tv_nsec = nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat");
}

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes in repeated runs, while the static engine makes successive
  // calls differ.
  static std::mt19937_64 engine(20261215);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine());
  return bytes;
}

std::map<std::string, std::string> describe_tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat info{};
    // lstat describes a link itself and not its target, so dangling links work too.
    lstat(item.path().c_str(), &info);
    char mode[8];
    // The mask keeps the permission bits with setuid, setgid and sticky: 0100755 becomes "0755".
    std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
    std::string text;
    if (S_ISLNK(info.st_mode)) {
      text = "link -> " + fs::read_symlink(item.path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      text = std::string("dir ") + mode;
    } else {
      text = std::string("file ") + mode + " " + read_file(item.path());
    }
    tree[fs::relative(item.path(), root).string()] = text;
  }
  return tree;
}

std::map<std::string, long long> mtimes(const fs::path& root) {
  std::map<std::string, long long> times;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat info{};
    lstat(item.path().c_str(), &info);
    // 1'111'111'111 seconds become 1'111'111'111'000'000'000, which fits in 64 bits.
    times[fs::relative(item.path(), root).string()] = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
  }
  return times;
}

std::string gzip_file(const fs::path& tar_file) {
  // -n leaves the name and time out of the header, -k keeps the tar file and -f overwrites an
  // earlier .gz.
  if (run({"gzip", "-n", "-k", "-f", tar_file.string()}) != 0) throw std::runtime_error("gzip failed");
  const fs::path compressed = tar_file.string() + ".gz";
  std::string bytes = read_file(compressed);
  fs::remove(compressed);
  return bytes;
}

std::string make_archive(const fs::path& base, const std::vector<std::string>& members,
                         const std::vector<std::string>& options) {
  const TempDir scratch;
  const fs::path tar_file = scratch / "archive.tar";
  std::vector<std::string> argv = {"tar", "-c", "-f", tar_file.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-C", base.string()});
  argv.insert(argv.end(), members.begin(), members.end());
  if (run(argv) != 0) throw std::runtime_error("tar failed");
  return gzip_file(tar_file);
}

int in_child(const std::function<int()>& body) {
  // Output still buffered at the fork would otherwise be written by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int code = body();
    std::fflush(nullptr);
    // _exit keeps the child from running the parent's exit handlers and static destructors.
    _exit(code);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool private_mounts() {
  // The static runs this once and remembers a failure as well. Marking the tree private stops
  // mounts from spreading back to the parent namespace.
  static const bool done =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  // Directory order is unspecified; sorting lets callers compare lists directly.
  std::ranges::sort(names);
  return names;
}

ScopedTmpdir::ScopedTmpdir(const fs::path& folder) {
  if (const char* value = std::getenv("TMPDIR")) {
    previous_ = value;
    // Tells an unset TMPDIR from an empty one, so the destructor restores the right state.
    had_previous_ = true;
  }
  setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
  if (had_previous_) {
    setenv("TMPDIR", previous_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace trelmark::update::test
