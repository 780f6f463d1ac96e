// The test site on its fixed port and the application showing one of its pages as a child process, with the
// results that the page reports to the site's server.
#include "SiteSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/Files.h"
#include "url/PercentEncoding.h"

// Runs a web server and the application as a child process, and learns what the page did from the
// server's request log. A page reports by requesting /report? with a percent-encoded JSON object
// behind it; each lookup parses the log again, so reading a report does not use it up. open(),
// close() and ended() share app_, where -1 means that no child is left to wait for. ended() keeps
// the exit status, while a child reaped by close() leaves none.
extern char** environ;

namespace trelmark::testing {
namespace {

constexpr std::string_view kReportPrefix = "/report?";

// Waits up to `timeout` for the child to end; true once it has been reaped.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The child is checked before the clock, so even a zero timeout makes one attempt to reap it.
  do {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

SiteSession::SiteSession(const std::string& site_dir)
    : server_({.port = TRELMARK_TEST_SITE_PORT, .static_dir = site_dir}) {
  const char* tmp = std::getenv("TRELMARK_SESSION_DIR");
  stderr_path_ = std::string(tmp ? tmp : "/tmp") + "/bridge-webkit-app." + std::to_string(getpid()) + ".stderr";
}

SiteSession::~SiteSession() {
  close();
  std::remove(stderr_path_.c_str());
}

void SiteSession::open(const std::string& app, const std::string& page,
                       const std::vector<std::pair<std::string, test::ServerResponse>>& routes) {
  // The old application has to be gone before the log is reset, or a late report of its page would
  // count for the new run.
  close();
  server_.reset();
  server_.route("/report", test::ServerResponse::status_only(204));
  for (const auto& [path, response] : routes) server_.route(path, response);
  status_.reset();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = app;
  std::string argument = page;
  char* argv[] = {program.data(), argument.data(), nullptr};
  int rc = posix_spawn(&app_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number and leaves the pid unspecified, so app_ goes back to -1
  // to keep close() from signalling some other process.
  if (rc != 0) {
    app_ = -1;
    throw std::runtime_error("cannot start " + app);
  }
}

void SiteSession::close() {
  if (app_ < 0) return;
  // The first waitpid reaps a child that has already ended. A running one gets SIGTERM and 10
  // seconds, then SIGKILL, after which the wait may block.
  if (waitpid(app_, nullptr, WNOHANG) != app_) {
    kill(app_, SIGTERM);
    if (!reap(app_, 10s)) {
      kill(app_, SIGKILL);
      waitpid(app_, nullptr, 0);
    }
  }
  app_ = -1;
}

std::vector<std::pair<std::string, nlohmann::json>> SiteSession::reports() {
  std::vector<std::pair<std::string, nlohmann::json>> found;
  for (const auto& request : server_.requests()) {
    if (!request.target.starts_with(kReportPrefix)) continue;
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object
    // and is skipped. For example, /report?%7B%22name%22%3A%22ready%22%2C%22data%22%3A1%7D becomes
    // the pair "ready" and 1.
    auto report =
        nlohmann::json::parse(url::percent_decode(request.target.substr(kReportPrefix.size())), nullptr, false);
    if (report.is_object() && report.contains("name")) {
      found.emplace_back(report["name"].get<std::string>(), report.value("data", nlohmann::json()));
    }
  }
  return found;
}

std::optional<nlohmann::json> SiteSession::report(std::string_view name, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Whether the application has ended is read first, so that a report sent just before the end still counts.
    bool ended = this->ended();
    for (auto& [reported, data] : reports()) {
      // The name is compared before the page-error test, so a caller can ask for "page-error"
      // itself, and a report that came before the error is still found.
      if (reported == name) return std::move(data);
      if (reported == "page-error") return std::nullopt;
    }
    if (ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

std::vector<nlohmann::json> SiteSession::reports_named(std::string_view name) {
  std::vector<nlohmann::json> found;
  for (auto& [reported, data] : reports()) {
    if (reported == name) found.push_back(std::move(data));
  }
  return found;
}

bool SiteSession::ended() {
  if (app_ < 0) return true;
  int status = 0;
  if (waitpid(app_, &status, WNOHANG) != app_) return false;
  app_ = -1;
  // A child killed by a signal gets the shell's form of status: SIGTERM, number 15, gives 143.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> SiteSession::exit_status(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return status_;
}

std::string SiteSession::app_stderr() const { return test_support::read_file(stderr_path_); }

std::string SiteSession::transcript() {
  std::string text = "the site served:";
  for (const auto& request : server_.requests()) {
    if (!request.target.starts_with(kReportPrefix)) text += " " + request.target;
  }
  text += "\nthe page reported:\n";
  for (const auto& [name, data] : reports()) text += "  " + name + ": " + data.dump() + "\n";
  std::string errors = app_stderr();
  text += errors.empty() ? "the application wrote nothing to standard error\n"
                         : "the application's standard error:\n" + errors;
  return text;
}

}  // namespace trelmark::testing
