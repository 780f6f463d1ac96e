// The URL parser, on an input, a newline, then an optional base URL. A parsed URL's serialization must parse back
// to the same URL.
#include <optional>

#include "FuzzInput.h"
#include "url/Url.h"

using namespace trelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  const std::string_view input = fuzz::take_until(rest, '\n');
  std::optional<url::Url> base;
  if (!rest.empty()) {
    auto parsed = url::Url::parse(rest);
    if (parsed) base = std::move(*parsed);
  }
  auto parsed = url::Url::parse(input, base ? &*base : nullptr);
  if (!parsed) return 0;
  const std::string href = parsed->href();
  (void)parsed->origin();
  (void)parsed->host();
  (void)parsed->port();
  (void)parsed->search();
  (void)parsed->hash();
  auto again = url::Url::parse(href);
  fuzz::expect(again.has_value(), "a URL's serialization does not parse");
  fuzz::expect(again->href() == href, "a URL's serialization parses to another URL");
  return 0;
}
