// The page side of a bridge call in the engine's script engine alone: the application's call machinery (its page
// scripts as a page of the shipped configuration gets them) against the bare program's fetch call, both over a
// stub fetch that answers at once. `bench_page_cost SITE_DIR WARMUP CALLS` prints {"ours": µs, "bare": µs} per
// call; the caller picks the engine's tier through JavaScriptCore's environment options.
#include <jsc/jsc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/PageScripts.h"
#include "config/AppContext.h"
#include "config/BuildSettings.h"
#include "platform/gtk/GObjectPtr.h"

namespace {

using trelmark::platform::gtk::GFreePtr;
using trelmark::platform::gtk::GObjectPtr;

double now_ms(gpointer) noexcept {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Runs `source`; false, with the engine's report on standard error, when it throws.
bool run(JSCContext* context, const std::string& source, const std::string& name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
      context, source.data(), static_cast<gssize>(source.size()), name.c_str(), 1));
  if (JSCException* exception = jsc_context_get_exception(context)) {
    GFreePtr<char> report(jsc_exception_report(exception));
    std::fprintf(stderr, "%s\n", report.get());
    return false;
  }
  return true;
}

bool run_file(JSCContext* context, const std::string& path) {
  char* raw = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &size, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  GFreePtr<char> text(raw);
  return run(context, std::string(text.get(), size), path);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trelmark;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SITE_DIR WARMUP CALLS\n", argv[0]);
    return 2;
  }
  const std::string site = argv[1];
  const unsigned long warmup = std::strtoul(argv[2], nullptr, 10);
  const unsigned long calls = std::strtoul(argv[3], nullptr, 10);
  if (calls == 0) {
    std::fprintf(stderr, "CALLS must be a positive number\n");
    return 2;
  }
  auto owned_context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
  JSCContext* context = owned_context.get();
  auto clock = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function(context, "nativeNow", G_CALLBACK(now_ms), nullptr, nullptr, G_TYPE_DOUBLE, 0));
  jsc_context_set_value(context, "nativeNow", clock.get());

  config::use_build_settings(config::compiled_build_settings());
  auto app_context = config::build_context();
  if (!app_context) {
    std::fprintf(stderr, "%s\n", app_context.error().text.c_str());
    return 1;
  }
  // A key as long as the application's invoke key (16 random bytes in Z85).
  const auto scripts = bridge::call_machinery_scripts(*app_context, std::string(20, 'k'), "main", "main");
  bool ok = run_file(context, site + "/names.js") && run_file(context, site + "/page-stubs.js") &&
            run_file(context, site + "/bare-call.js");
  for (const auto& script : scripts) ok = ok && run(context, script, "page-script");
  const std::string counts = "var WARMUP = " + std::to_string(warmup) + ", CALLS = " + std::to_string(calls) + ";";
  ok = ok && run(context, counts, "counts");
  // The loop's promise jobs all run before the evaluation returns.
  ok = ok && run_file(context, site + "/page-cost.js");
  if (!ok) return 1;
  auto results = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "JSON.stringify(results)", -1));
  GFreePtr<char> text(jsc_value_to_string(results.get()));
  std::printf("%s\n", text.get());
  return std::string_view(text.get()).find("\"error\"") == std::string_view::npos ? 0 : 1;
}
