// JSON text in and out without exceptions: parse failures become values, writing never fails.
#include "base/JsonText.h"

namespace trelmark {

Result<nlohmann::json> parse_json(std::string_view text) {
  // The library reports its messages through exceptions only; they stop here.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    std::string message = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos) {
      message.erase(0, end + 2);
    }
    return fail(std::move(message));
  }
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace trelmark
