// The updater's settings, read from their JSON text.
#include "FuzzInput.h"
#include "update/UpdaterSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto settings = trelmark::update::read_updater_settings_text(trelmark::fuzz::as_text(data, size));
  if (settings) {
    for (const auto& endpoint : settings->endpoints) (void)endpoint.href();
  }
  return 0;
}
