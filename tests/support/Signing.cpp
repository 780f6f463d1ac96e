// Signing with the minisign tool, run directly (no shell) with nothing on its standard input or output.
#include "support/Signing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/Files.h"

// Runs minisign as a child process and returns the text of the signature file it writes. The child
// gets the caller's own environment through environ, which POSIX leaves to the program to declare.
// A failure to start, to wait or to exit with status 0 gives an empty result.
extern char** environ;

namespace trelmark::test_support {

namespace fs = std::filesystem;

fs::path test_secret_key() { return fs::path(TRELMARK_FIXTURES) / "minisign" / "test-only.key"; }

std::optional<std::string> minisign_sign(const fs::path& file, const fs::path& secret_key, bool legacy) {
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> args{"minisign", "-S", "-s", secret_key.string(), "-m", file.string(),
                                "-x", signature.string()};
  if (legacy) args.emplace_back("-l");
  std::vector<char*> argv;
  // argv only borrows the buffers inside args, so args must be complete before this loop; a later
  // append could move the strings and leave dangling pointers.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they were added, so standard output is already /dev/null when it
  // is copied to standard error.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR waits again and the
  // signature is read only after minisign has ended.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return read_file(signature);
}

}  // namespace trelmark::test_support
