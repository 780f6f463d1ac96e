// Starting the application at one page of the loopback site with an extra command set.
#include "PageApp.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/AppContext.h"
#include "lib/ApplicationSets.h"
#include "base/ProcessInfo.h"
#include "lib/Run.h"
#include "platform/gtk/MakePlatformGtk.h"
#include "url/Url.h"

namespace trelmark::testing {

void run_page_app(int argc, char** argv, PageAppSet set) {
  // As main does: a restart starts the program again with these arguments.
  record_startup_arguments(argc, argv);
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: %s /PAGE-PATH?QUERY\n", argv[0]);
    _exit(2);
  }
  std::string page = argv[1];
  StartOptions options = default_start_options();
  options.make_platform = platform::gtk::make_platform;
  options.build_context = [page, authority = set.authority]() -> Result<config::AppContext> {
    auto context = assemble_context();
    if (!context) return context;
    auto url = url::Url::parse(config::site_root_url() + page.substr(1));
    if (!url) return std::unexpected(url.error());
    context->config.app.windows.front().url.value = url->href();
    auto granted = authority();
    if (!granted) return std::unexpected(granted.error());
    context->authority = std::move(*granted);
    return context;
  };
  options.builtin_sets = [make = set.make] {
    CommandSets sets = builtin_sets();
    sets.push_back(make());
    return sets;
  };
  options.start_update_task = nullptr;
  int status = run_application(std::move(options));
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace trelmark::testing
