// The page the main window shows in place of the site when a load fails.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/WebView.h"

namespace trelmark {

struct OfflineWords {
  std::string_view kind;     // "offline", "unreachable" or "tls": the page's data-kind
  std::string_view heading;
  std::string_view message;
};

OfflineWords offline_words(platform::LoadFailureKind kind);

// The whole page for `failure`, from the embedded dist/offline.html, offline.css and offline.js.
std::string offline_page(const platform::LoadFailure& failure, std::string_view product);

// `text` safe inside HTML text and quoted attribute values.
std::string escape_html(std::string_view text);

// `page` with each {{name}} of `fields` replaced by its value, in one pass: values are not searched again, and
// names without a value stay as they are.
std::string fill_fields(std::string_view page, const std::map<std::string, std::string, std::less<>>& fields);

}  // namespace trelmark
