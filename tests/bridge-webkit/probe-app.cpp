// The application on the GTK front-end with the test build settings, showing one page of the test site, with the
// probe command set registered and granted: `bridge-webkit-app /page.html?query`.
#include <unistd.h>

#include <cstdio>

#include "ProbeSet.h"
#include "config/AppContext.h"
#include "lib/ApplicationSets.h"
#include "lib/Run.h"
#include "url/Url.h"

int main(int argc, char** argv) {
  using namespace trelmark;
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: %s /PAGE-PATH\n", argv[0]);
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
    auto authority = testing::probe_authority();
    if (!authority) return std::unexpected(authority.error());
    context->authority = std::move(*authority);
    return context;
  };
  options.builtin_sets = [] {
    CommandSets sets = builtin_sets();
    sets.push_back(std::make_shared<testing::ProbeSet>());
    return sets;
  };
  options.start_update_task = nullptr;  // no update server answers on the test site
  int status = run_application(std::move(options));
  std::fflush(nullptr);
  _exit(status);
}
