// The fallback transport's message reader, on the posted text.
#include "FuzzInput.h"
#include "bridge/IpcProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto call = trelmark::bridge::read_message(trelmark::fuzz::as_text(data, size));
  if (!call) trelmark::fuzz::expect(call.error().text.starts_with("JSON error: "), "a failure without its prefix");
  return 0;
}
