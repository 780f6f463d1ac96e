// The application under test as a child process, and waiting for conditions with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelmark::testing {

// Polls `condition` until it holds or `timeout` passes; `between` runs before each poll (e.g. a main-context
// iteration).
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                const std::function<void()>& between = {});

class AppProcess {
 public:
  // Starts `program` with `arguments`; its standard output and error go to a file read by stderr_text(). Entries of
  // `unset_env` are removed from the child's environment.
  AppProcess(const std::string& program, const std::vector<std::string>& arguments = {},
             const std::vector<std::string>& unset_env = {});
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once the process has ended by itself within `timeout`; none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stderr_path_;
};

}  // namespace trelmark::testing
