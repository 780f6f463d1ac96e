// The application on the GTK front-end with the test build settings, showing one page of the test site, with the
// probe command set registered and granted: `bridge-webkit-app /page.html?query`.
#include "PageApp.h"
#include "ProbeSet.h"

int main(int argc, char** argv) {
  using namespace trelmark;
  testing::run_page_app(argc, argv,
                        {[] { return std::make_shared<testing::ProbeSet>(); }, testing::probe_authority});
}
