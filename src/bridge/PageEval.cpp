// Running a script in a web view's page from any thread.
#include "bridge/PageEval.h"

#include "platform/Window.h"

namespace trelmark::bridge {

void evaluate_in(const ApplicationHandle& app, const std::string& label, std::string script) {
  // The closure owns its label and script and looks the window up only when it runs, because the
  // window may close while the task waits.
  app.run_or_post([app, label, script = std::move(script)] {
    if (auto* window = app.window(label)) (void)window->webview().evaluate_script(script);
  });
}

void evaluate_in(const ApplicationHandle& app, const PageRef& page, std::string script) {
  auto run = [app, page, script = std::move(script)] {
    // Compared when the task runs, not when it is queued, so a script that waits across a
    // generation change is dropped.
    if (app.page_generation(page.label) != page.generation) return;
    if (auto* window = app.window(page.label)) (void)window->webview().evaluate_script(script);
  };
  (void)app.run_or_post(std::move(run));
}

}  // namespace trelmark::bridge
