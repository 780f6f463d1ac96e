// Process start: assembling the application in its fixed order and running the event loop.
#include "lib/Run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "bridge/AccessAuthority.h"
#include "bridge/PageScripts.h"
#include "bridge/WebViewSetup.h"
#include "lib/ApplicationSets.h"
#include "lib/MainSiteRecovery.h"
#include "lib/StartupUpdate.h"
#include "lib/StatusIcon.h"
#include "lib/WindowLifecycle.h"
#include "platform/Platform.h"

namespace trelmark {
namespace {

constexpr int kFatal = Application::kFatalStatus;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return kFatal;
}

struct ContextJob {
  const std::function<Result<config::AppContext>()>* build;
  std::optional<Result<config::AppContext>> result;
};

void* build_context_thread(void* raw) {
  pthread_setname_np(pthread_self(), "trelmark-context");
  auto* job = static_cast<ContextJob*>(raw);
  job->result = (*job->build)();
  if (!*job->result) {
    std::fprintf(stderr, "thread 'trelmark-context' failed: %s\n", job->result->error().text.c_str());
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack while the calling thread waits.
Result<config::AppContext> build_context_on_thread(const std::function<Result<config::AppContext>()>& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!*job.result) return fail("the compiled-in application context failed during its creation");
  return std::move(**job.result);
}

// The shell's run-event handler: a re-activation brings the main window back, whatever is visible.
void on_run_event(const ApplicationHandle& app, const LoopEvent& event) {
  if (std::holds_alternative<loop::Reopen>(event.kind)) show_main(app);
}

}  // namespace

Result<config::AppContext> assemble_context() {
  auto context = config::build_context();
  if (!context) return context;
  if (auto checked = bridge::check_page_scripts(*context); !checked) return std::unexpected(checked.error());
  auto authority = bridge::make_access_authority();
  if (!authority) return std::unexpected(authority.error());
  context->authority = std::move(*authority);
  if (context->config.app.with_global_api) context->global_api_scripts = bridge::global_api_scripts();
  return context;
}

StartOptions default_start_options() {
  StartOptions options;
  options.build_context = assemble_context;
  options.application_sets = application_sets;
  options.builtin_sets = builtin_sets;
  options.prepare_webview = bridge::prepare_webview;
  options.start_update_task = start_update_task;
  return options;
}

int run_application(StartOptions options) {
  auto builder = ApplicationBuilder::create();
  if (!builder) return fatal(builder.error().text);

  auto sets = options.application_sets();
  if (!sets) return fatal("valid plugin: " + sets.error().text);
  for (auto& set : *sets) builder->register_set(set);
  builder->add_window_event_handler(on_window_event);
  builder->set_setup([start_update = options.start_update_task](const ApplicationHandle& app) -> Result<void> {
    if (auto icon = build_status_icon(app); !icon) return icon;
    if (start_update) start_update(app);
    return {};
  });

  auto context = build_context_on_thread(options.build_context);
  if (!context) return fatal(context.error().text);

  // The main window shows a page of ours when the site cannot be loaded, and comes back to the site by itself.
  auto recovery = MainSiteRecovery::create();
  auto app = Application::build(std::move(*builder), std::move(*context), options.make_platform(),
                                options.builtin_sets(), recovery->wrap(options.prepare_webview));
  if (!app) return fatal("error while building Trelmark: " + app.error().text);
  if (!*app) return 0;  // another instance was brought forward
  return (*app)->run([recovery](const ApplicationHandle& handle, const LoopEvent& event) {
    on_run_event(handle, event);
    if (std::holds_alternative<loop::Reopen>(event.kind)) recovery->on_reopen();
  });
}

void run(const config::BuildSettings& settings, std::function<std::unique_ptr<platform::Platform>()> make_platform) {
  config::use_build_settings(settings);
  StartOptions options = default_start_options();
  options.make_platform = std::move(make_platform);
  int status = run_application(std::move(options));
  std::fflush(nullptr);
  // The toolkit's objects are not torn down one by one: the process ends here.
  _exit(status);
}

}  // namespace trelmark
