// URL patterns, on three lines: a constructor string, a base URL (empty for none), and a URL to match. The
// pattern is built from the string and from the components its parser found, and each is matched.
#include <optional>

#include "FuzzInput.h"
#include "url/UrlPattern.h"

using namespace trelmark;

namespace {

void match(const url::UrlPattern& pattern, std::string_view input, std::optional<std::string_view> base) {
  (void)pattern.protocol();
  (void)pattern.has_regexp_groups();
  auto tested = pattern.test(input, base);
  auto found = pattern.exec(input, base);
  if (tested && found) fuzz::expect(*tested == found->has_value(), "test and exec disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  const std::string_view constructor = fuzz::take_until(rest, '\n');
  const std::string_view base_line = fuzz::take_until(rest, '\n');
  const std::string_view input = rest;
  const std::optional<std::string_view> base =
      base_line.empty() ? std::nullopt : std::optional<std::string_view>(base_line);

  if (auto pattern = url::UrlPattern::create(constructor, base)) match(*pattern, input, base);
  if (auto ignoring_case = url::UrlPattern::create(constructor, base, {.ignore_case = true})) {
    match(*ignoring_case, input, base);
  }
  if (auto init = url::parse_constructor_string(constructor)) {
    if (base) init->base_url = std::string(*base);
    if (auto pattern = url::UrlPattern::create(*init)) {
      match(*pattern, input, base);
      (void)pattern->test(*init);
    }
  }
  return 0;
}
