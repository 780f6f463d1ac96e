// The application on the GTK front-end with the test build settings, showing the page-bridge benchmark's page,
// with the benchmark-only set "bench" registered and granted: `bench_ipc_ours /PAGE-PATH?QUERY`.
// Everything else is the application's own start: the page scripts, both transports, the call gate.
#include "EchoSet.h"
#include "PageApp.h"

int main(int argc, char** argv) {
  using namespace trelmark;
  testing::run_page_app(argc, argv, {[] { return std::make_shared<bench::EchoSet>(); }, bench::echo_authority});
}
