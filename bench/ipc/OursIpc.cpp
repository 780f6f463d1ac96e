// The application on the GTK front-end with the test build settings, showing the page-bridge benchmark's page,
// with the benchmark-only set "bench" registered and granted: `bench_ipc_ours /PAGE-PATH?QUERY`.
// Everything else is the application's own start: the page scripts, both transports, the call gate.
#include <unistd.h>

#include <cstdio>

#include "EchoSet.h"
#include "config/AppContext.h"
#include "lib/ApplicationSets.h"
#include "lib/Run.h"
#include "url/Url.h"

int main(int argc, char** argv) {
  using namespace trelmark;
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: %s /PAGE-PATH?QUERY\n", argv[0]);
    return 2;
  }
  std::string page = argv[1];
  StartOptions options = default_start_options();
  options.build_context = [page]() -> Result<config::AppContext> {
    auto context = config::build_context();
    if (!context) return context;
    auto url = url::Url::parse(config::site_root_url() + page.substr(1));
    if (!url) return std::unexpected(url.error());
    context->config.app.windows.front().url.value = url->href();
    auto authority = bench::echo_authority();
    if (!authority) return std::unexpected(authority.error());
    context->authority = std::move(*authority);
    return context;
  };
  options.builtin_sets = [] {
    CommandSets sets = builtin_sets();
    sets.push_back(std::make_shared<bench::EchoSet>());
    return sets;
  };
  options.start_update_task = nullptr;  // no update server answers on the benchmark's site
  int status = run_application(std::move(options));
  std::fflush(nullptr);
  _exit(status);
}
