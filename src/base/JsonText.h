// JSON text in and out without exceptions: parse failures become values, writing never fails.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace trelmark {

// The decoder's message on failure ("syntax error while parsing value - invalid literal; ...").
Result<nlohmann::json> parse_json(std::string_view text);

// Compact JSON text; invalid UTF-8 inside strings is written as U+FFFD.
std::string to_json_text(const nlohmann::json& value);

}  // namespace trelmark
