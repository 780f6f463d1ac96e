// Starting a program fully detached: its own session, null standard streams, no inherited descriptors, no shell.
#include "services/DetachedSpawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace trelmark::services {
namespace {

// Only async-signal-safe calls from here on: the parent has other threads.
[[noreturn]] void report_and_exit(int pipe_fd, int error) {
  [[maybe_unused]] auto written = write(pipe_fd, &error, sizeof error);
  _exit(127);
}

[[noreturn]] void become_program(const char* program, char* const* argv, int devnull, int pipe_fd, int max_fd) {
  if (setsid() < 0) report_and_exit(pipe_fd, errno);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  for (int fd = 0; fd < 3; ++fd) {
    if (dup2(devnull, fd) < 0) report_and_exit(pipe_fd, errno);
  }
  // Everything else this process holds closes at exec (the error pipe too, which tells the parent it worked).
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= max_fd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execve(program, argv, environ);
  report_and_exit(pipe_fd, errno);
}

std::string os_error(int error) { return std::strerror(error); }

}  // namespace

std::optional<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

ProgramEnd program_end(int wait_status) {
  if (WIFEXITED(wait_status)) return {WEXITSTATUS(wait_status), std::nullopt};
  if (WIFSIGNALED(wait_status)) return {std::nullopt, WTERMSIG(wait_status)};
  return {};
}

Result<void> spawn_detached(const std::vector<std::string>& command, EndHandler on_end) {
  if (command.empty()) return fail(os_error(ENOENT));
  auto program = resolve_program(command.front());
  if (!program) return fail(os_error(ENOENT));
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return fail(os_error(errno));
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    int error = errno;
    close(devnull);
    return fail(os_error(error));
  }
  const int max_fd = static_cast<int>(sysconf(_SC_OPEN_MAX));

  pid_t child = fork();
  if (child == 0) {
    close(error_pipe[0]);
    become_program(program->c_str(), argv.data(), devnull, error_pipe[1], max_fd);
  }
  int fork_error = errno;
  close(error_pipe[1]);
  close(devnull);
  if (child < 0) {
    close(error_pipe[0]);
    return fail(os_error(fork_error));
  }
  // The pipe closes without a word once the program runs; otherwise it carries the error number.
  int error = 0;
  ssize_t got = 0;
  while ((got = read(error_pipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(error_pipe[0]);
  auto wait_for_end = [child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return program_end(status);
  };
  if (got == static_cast<ssize_t>(sizeof error)) {
    wait_for_end();
    return fail(os_error(error));
  }
  // The program may run for as long as the user's browser does: its end is waited for aside, never by the caller.
  try {
    std::thread([wait_for_end, on_end = std::move(on_end)] {
      const ProgramEnd end = wait_for_end();
      if (on_end) on_end(end);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program runs all the same, and its end goes unseen.
  }
  return {};
}

}  // namespace trelmark::services
