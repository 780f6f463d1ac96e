// The test site on its fixed port and the application showing one of its pages as a child process, with the
// results that the page reports to the site's server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "UpdateServer.h"

namespace trelmark::testing {

using namespace std::chrono_literals;

class SiteSession {
 public:
  // Serves `site_dir` at TRELMARK_TEST_SITE_ORIGIN (and at other.localhost on the same port).
  explicit SiteSession(const std::string& site_dir);
  ~SiteSession();
  SiteSession(const SiteSession&) = delete;
  SiteSession& operator=(const SiteSession&) = delete;

  // Starts `app` on `page` ("/name.html?query"), after stopping the previous one and forgetting its reports;
  // `routes` are served besides the site's files for this run.
  void open(const std::string& app, const std::string& page,
            const std::vector<std::pair<std::string, test::ServerResponse>>& routes = {});
  // Stops the application (it is also stopped by open() and the destructor).
  void close();
  // The application's exit status once it has ended by itself within `timeout`; none otherwise.
  std::optional<int> exit_status(std::chrono::milliseconds timeout = 60s);
  // Every request the site has received since open(), in order.
  std::vector<test::RecordedRequest> requests() { return server_.requests(); }

  // The data of the page's report `name`; none when it does not arrive within `timeout`, when the page reports
  // an uncaught error, or when the application ends first.
  std::optional<nlohmann::json> report(std::string_view name, std::chrono::milliseconds timeout = 90s);
  // The data of every report `name` so far, in order.
  std::vector<nlohmann::json> reports_named(std::string_view name);
  // The running application's process id; -1 when there is none.
  pid_t app_pid() const { return app_; }
  // The application's standard error so far.
  std::string app_stderr() const;
  // Everything the page reported and the application wrote to standard error: for failure messages.
  std::string transcript();

 private:
  std::vector<std::pair<std::string, nlohmann::json>> reports();

  test::UpdateServer server_;
  // Reaps the application if it has ended, keeping its status.
  bool ended();

  pid_t app_ = -1;
  std::optional<int> status_;
  std::string stderr_path_;
};

}  // namespace trelmark::testing
