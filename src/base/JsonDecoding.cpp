// Decoding JSON values into C++ values, with the decoder's message on a mismatch (command arguments, settings).
#include "base/JsonDecoding.h"

#include "base/JsonText.h"

namespace trelmark {

// Builds error messages for JSON that does not fit the wanted C++ type: the phrase made here for
// the value found goes in front of the expected type in both failure builders. Scalars show their
// text, while arrays and objects are named by kind alone.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + to_json_text(value) + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + to_json_text(value) + "`";
    case Json::value_t::number_float: return "floating point `" + to_json_text(value) + "`";
    case Json::value_t::string: return "string " + to_json_text(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  return "value";
}

std::unexpected<Error> invalid_type(const Json& value, const char* expected) {
  return fail("invalid type: " + describe_json(value) + ", expected " + expected);
}

// An integer 300 offered to an 8-bit unsigned target reads "invalid value: integer `300`, expected
// an 8-bit unsigned integer".
std::unexpected<Error> invalid_value(const Json& value, const char* expected) {
  return fail("invalid value: " + describe_json(value) + ", expected " + expected);
}

}  // namespace trelmark
