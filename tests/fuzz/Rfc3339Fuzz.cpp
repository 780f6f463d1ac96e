// The RFC 3339 date-time reader; what it reads must come back unchanged through its canonical text.
#include "FuzzInput.h"
#include "base/Rfc3339.h"

using namespace trelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = rfc3339::parse(fuzz::as_text(data, size));
  if (!value) return 0;
  const std::string text = rfc3339::format(*value);
  auto again = rfc3339::parse(text);
  fuzz::expect(again.has_value(), "the canonical text of a date-time does not read");
  fuzz::expect(*again == *value, "the canonical text reads as another date-time");
  fuzz::expect(rfc3339::format(*again) == text, "the canonical text is not stable");
  return 0;
}
