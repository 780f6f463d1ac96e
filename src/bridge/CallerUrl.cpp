// The calling page's URL, parsed once for all the calls that carry the same text.
#include "bridge/CallerUrl.h"

#include <string>

namespace trelmark::bridge {

Result<CallerUrl> parse_caller_url(std::string_view text) {
  // Per thread, so no lock; calls arrive on the main thread.
  thread_local std::string last_text;
  thread_local CallerUrl last_url;
  if (last_url && text == last_text) return last_url;
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  last_url = std::make_shared<const url::Url>(std::move(*parsed));
  last_text.assign(text);
  return last_url;
}

}  // namespace trelmark::bridge
