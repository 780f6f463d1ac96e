// The application under test as a child process, and waiting for conditions with a deadline.
#include "support/AppProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/Files.h"

// Spawns a program with its output and errors sent to one temporary file, then follows it with
// non-blocking waits. running() is where an exit is noticed: it reaps the child and stores its
// status, which wait_exit() polls for through wait_until() and returns. The destructor kills and
// reaps a child still running, then deletes the file, so stderr_text() has to be read before that.
extern char** environ;

namespace trelmark::testing {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                const std::function<void()>& between) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (between) between();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check lets a condition met during the final sleep count, and tests once even with a
  // zero timeout.
  return condition();
}

AppProcess::AppProcess(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& unset_env) {
  char path[] = "/tmp/trelmark-app-stderr-XXXXXX";
  int fd = mkstemp(path);
  stderr_path_ = path;
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into texts, so it must not grow or go away before the spawn.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    bool keep = true;
    for (const auto& name : unset_env) {
      // The '=' test spares longer names: unsetting HOME keeps HOMEPAGE=x.
      if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=') keep = false;
    }
    if (keep) envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
  posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
}

AppProcess::~AppProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  unlink(stderr_path_.c_str());
}

bool AppProcess::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Exit code 3 is stored as 3, death by SIGKILL (9) as 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([this] { return !running(); }, timeout);
  return status_;
}

std::string AppProcess::stderr_text() const { return test_support::read_file(stderr_path_); }

}  // namespace trelmark::testing
