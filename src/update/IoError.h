// Install failures built from errno values, worded by the operating system.
#pragma once

#include <system_error>

#include "update/UpdateError.h"

namespace trelmark::update {

inline bool is_permission_denied(int err) { return err == EACCES || err == EPERM; }

inline Error io_error(int err) { return update_error(UpdateErrorKind::Io, std::system_category().message(err)); }

inline std::unexpected<Error> io_failure(int err) { return std::unexpected<Error>(io_error(err)); }

inline std::unexpected<Error> io_failure(std::string text) {
  return update_failure(UpdateErrorKind::Io, std::move(text));
}

}  // namespace trelmark::update
