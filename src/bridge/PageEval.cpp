// Running a script in a web view's page from any thread.
#include "bridge/PageEval.h"

#include "platform/Window.h"

namespace trelmark::bridge {

void evaluate_in(const ApplicationHandle& app, const std::string& label, std::string script) {
  app.run_or_post([app, label, script = std::move(script)] {
    if (auto* window = app.window(label)) (void)window->webview().evaluate_script(script);
  });
}

}  // namespace trelmark::bridge
