// The application on the GTK front-end with the test build settings at one page of the loopback site, with one
// extra command set registered and granted: the harness of the real-page bridge tests and the bridge benchmark.
#pragma once

#include <functional>
#include <memory>

#include "base/Result.h"
#include "bridge/AccessAuthority.h"
#include "bridge/CommandSet.h"

namespace trelmark::testing {

struct PageAppSet {
  std::function<std::shared_ptr<bridge::CommandSet>()> make;
  std::function<Result<std::shared_ptr<bridge::AccessAuthority>>()> authority;  // grants the set beside the rest
};

// `program /PAGE-PATH?QUERY`: runs the application until it exits and ends the process with its status. No update
// task runs: no update server answers on the loopback site.
[[noreturn]] void run_page_app(int argc, char** argv, PageAppSet set);

}  // namespace trelmark::testing
