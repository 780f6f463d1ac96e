// The ipc scheme's request reader, on an HTTP-like text: the method line, the URI line, "Name: value" header lines,
// an empty line, then the body.
#include <variant>

#include "FuzzInput.h"
#include "bridge/IpcProtocol.h"

using namespace trelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  platform::SchemeRequest request;
  request.method = fuzz::take_until(input, '\n');
  request.uri = fuzz::take_until(input, '\n');
  while (!input.empty()) {
    std::string_view line = fuzz::take_until(input, '\n');
    if (line.empty()) break;
    std::string_view name = fuzz::take_until(line, ':');
    if (line.starts_with(' ')) line.remove_prefix(1);
    request.headers.push_back({std::string(name), std::string(line)});
  }
  request.body = input;
  const bool post = request.method == "POST";

  auto read = bridge::read_scheme_request(std::move(request));
  if (auto* call = std::get_if<bridge::InvokeRequest>(&read)) {
    fuzz::expect(post, "a call read from a request that is not a POST");
    fuzz::expect(call->url != nullptr, "a call without the caller's URL");
  }
  return 0;
}
