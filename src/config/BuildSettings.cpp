// The build settings the process chose at start.
#include "config/BuildSettings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace trelmark::config {
namespace {

// Holds the process's one settings pointer, published with release and read with acquire, so a
// reader on another thread sees the settings complete.
std::atomic<const BuildSettings*> chosen{nullptr};

}  // namespace

const BuildSettings& build_settings() {
  const BuildSettings* settings = chosen.load(std::memory_order_acquire);
  if (!settings) {
    std::fputs("build settings read before the process chose them\n", stderr);
    std::abort();
  }
  return *settings;
}

// Only the address is kept: the settings must outlive every read.
void use_build_settings(const BuildSettings& settings) { chosen.store(&settings, std::memory_order_release); }

}  // namespace trelmark::config
