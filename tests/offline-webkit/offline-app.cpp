// The application on the GTK front-end with the test settings at one page of the test site, with a test-only
// command set whose page script (watch.js) reports every page to the observer named by TRELMARK_OBSERVER:
// `offline-webkit-app /page.html`. The access table is the build's own.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PageApp.h"
#include "PageNames.h"
#include "bridge/AccessAuthority.h"

namespace {

using namespace trelmark;

class WatchSet final : public bridge::CommandSet {
 public:
  explicit WatchSet(std::string script) : script_(std::move(script)) {}
  std::string_view name() const override { return "watch"; }
  std::optional<std::string_view> page_script() const override { return script_; }

 private:
  std::string script_;
};

std::string watch_script() {
  std::ifstream file(WATCH_SCRIPT);
  std::stringstream text;
  text << file.rdbuf();
  std::string script = text.str();
  const char* observer = std::getenv("TRELMARK_OBSERVER");
  for (auto [token, value] : {std::pair<std::string, std::string>{"@OBSERVER@", observer ? observer : ""},
                              {"@BRIDGE_OBJECT@", std::string(names::BRIDGE_OBJECT)}}) {
    for (auto at = script.find(token); at != std::string::npos; at = script.find(token)) {
      script.replace(at, token.size(), value);
    }
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script = watch_script();
  testing::run_page_app(argc, argv,
                        {[script] { return std::make_shared<WatchSet>(script); }, bridge::make_access_authority});
}
