// The calling page's URL as a call carries it: the Origin header of a scheme request, or the posting document's
// address of a message.
#pragma once

#include <memory>
#include <string_view>

#include "base/Result.h"
#include "url/Url.h"

namespace trelmark::bridge {

// Shared: every call of a page carries the same URL, which is parsed once and then handed on with the calls.
using CallerUrl = std::shared_ptr<const url::Url>;

// `text` parsed as a URL. The same text as this thread's last one gives the same object back without parsing
// again, which also lets the access decisions for that page be found again (they are remembered per object).
Result<CallerUrl> parse_caller_url(std::string_view text);

}  // namespace trelmark::bridge
