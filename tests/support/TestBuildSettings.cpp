// Test programs run with the test build's settings, chosen before main: most have no process entry of their own.
#include "config/BuildSettings.h"

namespace {

struct ChooseTestSettings {
  ChooseTestSettings() { trelmark::config::use_build_settings(trelmark::config::compiled_build_settings()); }
};

// Before every ordinary static initialiser, since tests read the settings in theirs.
__attribute__((init_priority(101))) const ChooseTestSettings choose;

}  // namespace

// Named on the link line of every program that links this library, so the linker keeps the choice above.
extern "C" void trelmark_test_build_settings() {}
