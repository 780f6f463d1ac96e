// The fallback transport's message reader, on the posted text.
#include "FuzzInput.h"
#include "base/JsonText.h"
#include "bridge/IpcProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = trelmark::fuzz::as_text(data, size);
  auto call = trelmark::bridge::read_message(text);
  if (!call) trelmark::fuzz::expect(call.error().text.starts_with("JSON error: "), "a failure without its prefix");
  // The reader takes a byte payload at the end apart from the rest; the outcome must be the library's for the
  // whole text.
  auto whole = trelmark::parse_json(text);
  if (!whole) {
    trelmark::fuzz::expect(!call && call.error().text == "JSON error: " + whole.error().text,
                           "a text the library refuses read otherwise");
  } else if (call) {
    trelmark::fuzz::expect(std::get<trelmark::bridge::Json>(call->body).dump() == (*whole)["payload"].dump(),
                           "a payload other than the library's");
  }
  return 0;
}
