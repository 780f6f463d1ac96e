// The SemVer reader; what it reads must come back unchanged through its canonical text, and order like itself.
#include "FuzzInput.h"
#include "base/SemVer.h"

using namespace trelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto version = SemVer::parse(text);
  if (!version) return 0;
  fuzz::expect(version->to_string() == text, "a version whose canonical text differs from the text it was read from");
  auto again = SemVer::parse(version->to_string());
  fuzz::expect(again.has_value() && *again == *version, "the canonical text reads as another version");
  fuzz::expect(compare(*version, *again) == std::strong_ordering::equal, "a version not equal to itself in order");
  return 0;
}
