// The process-wide diagnostic log: debug and error records, written to standard error only when asked for.
#pragma once

#include <string>
#include <string_view>

namespace trelmark::diag {

enum class Level { Debug, Error };

// Whether records of `level` are written. The sink is chosen once, from TRELMARK_LOG: "debug" writes both
// levels, "error" only errors; unset (or anything else) writes nothing, so by default every record is dropped.
bool enabled(Level level);

// Writes one line "<UTC time> <LEVEL> <text>" to standard error when the level is enabled. Control characters in
// `text` are escaped, so a record is always one line. Thread-safe; never throws.
void record(Level level, std::string_view text) noexcept;

inline void debug(std::string_view text) noexcept { record(Level::Debug, text); }
inline void error(std::string_view text) noexcept { record(Level::Error, text); }

// `text` with control characters (and DEL) written as \n, \r, \t or \xHH, and backslashes doubled, so that
// outside text printed on a line stays one line and cannot pass for another record.
std::string escape_controls(std::string_view text);

// What a TRELMARK_LOG value asks for: "debug" everything, "error" errors only, anything else nothing.
enum class Sink { None, Errors, Everything };
Sink sink_for(const char* setting);

}  // namespace trelmark::diag
