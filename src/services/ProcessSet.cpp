// The "process" command set: the page asks the application to end or to start again.
#include "services/ProcessSet.h"

#include <cstdint>

#include "bridge/Invocation.h"

namespace trelmark::services {

bool ProcessSet::dispatch(bridge::Invocation& call) {
  if (call.command() == "exit") {
    auto code = call.arg<std::int32_t>("code");
    if (!code) {
      call.reject(code.error().text);
      return true;
    }
    // Only asks the loop to end: the answer still reaches the page.
    call.app().exit(*code);
    call.resolve(nullptr);
    return true;
  }
  if (call.command() == "restart") {
    call.app().request_restart();
    call.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace trelmark::services
