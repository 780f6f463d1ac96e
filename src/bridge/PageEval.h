// Running a script in a web view's page from any thread.
#pragma once

#include <string>

#include "bridge/ApplicationHandle.h"

namespace trelmark::bridge {

// Evaluates `script` in the web view labelled `label`, on the main thread; nothing when it is gone.
void evaluate_in(const ApplicationHandle& app, const std::string& label, std::string script);

}  // namespace trelmark::bridge
