// The "shell" command set: links handed to the user's default application, and programs run for the page.
#include "services/ShellSet.h"

#include "base/DiagnosticLog.h"
#include "bridge/Invocation.h"
#include "platform/Platform.h"
#include "services/CallSupport.h"
#include "services/ChildProcesses.h"
#include "services/DetachedSpawn.h"

namespace trelmark::embedded {
extern const std::string_view js_link_interceptor;
}

namespace trelmark::services {
namespace {

// Decodes both arguments, then resolves the program name, then checks the path, and starts the
// opener last. An unknown program is therefore reported even when opening is turned off or the
// path would not match.
void open(bridge::Invocation& call, const std::optional<OpenPattern>& pattern) {
  auto path = call.arg<std::string>("path");
  if (!path) return call.reject(path.error().text);
  auto program = optional_arg<std::string>(call, "with");
  if (!program) return call.reject(program.error().text);
  std::optional<std::string> application;
  if (*program) {
    auto named = application_for(**program);
    if (!named) return call.reject(named.error().text);
    application = std::move(*named);
  }
  // Empty when the setting is false, and also when dispatch() found no pattern set, so a missing
  // initialisation refuses links instead of letting them through.
  if (!pattern) {
    diag::error("shell open refused: this build's configuration denies opening links from the page");
    return call.reject(failed_validation_message(""));
  }
  if (!pattern->matches(*path)) return call.reject(failed_validation_message(pattern->text()));
  const auto command = call.app().platform().open_command(*path, application);
  // Copied out because the callback below may run after this function has returned; the empty case
  // is handled apart because front() needs an element.
  const std::string opener = command.empty() ? std::string() : command.front();
  // The page hears only whether the opener started; how it ended goes to the diagnostic log. The link itself is
  // left out of the records, as it may carry what the page holds private.
  auto started = spawn_detached(command, [opener](const ProgramEnd& end) {
    // `code` is empty when a signal ended the program. An empty optional does not equal 0, so that
    // case goes on to the record below.
    if (end.code == 0) return;
    diag::error("the link opener " + opener + " failed: " +
                (end.code ? "exit status " + std::to_string(*end.code)
                          : "ended by signal " + std::to_string(end.signal.value_or(0))));
  });
  if (!started) {
    diag::error("the link opener " + opener + " could not be started: " + started.error().text);
    return call.reject(started.error().text);
  }
  diag::debug("link handed to " + opener);
  call.resolve(nullptr);
}

}  // namespace

ShellSet::ShellSet() : children_(std::make_shared<ChildProcesses>()) {}
ShellSet::~ShellSet() = default;

Result<void> ShellSet::initialize(const ApplicationHandle&, const nlohmann::json& config) {
  // A configuration that is not an object, or lacks "open", gives null, which open_pattern_for()
  // turns into the default pattern.
  const nlohmann::json setting = config.is_object() ? config.value("open", nlohmann::json()) : nlohmann::json();
  auto pattern = open_pattern_for(setting);
  if (!pattern) return std::unexpected(pattern.error());
  // The outer pointer tells whether initialisation took place, the optional inside whether opening
  // is allowed at all.
  pattern_ = std::make_shared<const std::optional<OpenPattern>>(std::move(*pattern));
  return {};
}

std::optional<std::string_view> ShellSet::page_script() const { return embedded::js_link_interceptor; }

bool ShellSet::dispatch(bridge::Invocation& call) {
  const std::string& command = call.command();
  if (command == "open") {
    // The call takes its own share of the pattern, so it needs neither the set nor its member
    // while it runs.
    run_async(call, [pattern = pattern_](bridge::Invocation& c) {
      open(c, pattern ? *pattern : std::optional<OpenPattern>());
    });
    return true;
  }
  // Other names go to the child processes, and their answer tells the caller whether the command
  // was known.
  return children_->dispatch(call);
}

}  // namespace trelmark::services
