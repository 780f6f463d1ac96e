// The self-update error kinds; each failure carries its display text in Error::text and its kind in Error::code.
#pragma once

#include <string>

#include "base/Result.h"

namespace trelmark::update {

enum class UpdateErrorKind : int {
  NoEndpoints = 1,
  Io,
  ManifestFormat,
  ReleaseNotFound,
  NoInstallPath,
  BadUrl,
  HttpClient,
  PlatformNotFound,
  NoPlatformMatched,
  DownloadFailed,
  SignatureInvalid,
  Base64Invalid,
  SignatureNotText,
  BadHeaderName,
  BadHeaderValue,
  DateFormat,
  InsecureEndpoint,
  Framework,
};

inline Error update_error(UpdateErrorKind kind, std::string text) {
  return Error{std::move(text), static_cast<int>(kind)};
}

inline std::unexpected<Error> update_failure(UpdateErrorKind kind, std::string text) {
  return std::unexpected<Error>(update_error(kind, std::move(text)));
}

inline UpdateErrorKind kind_of(const Error& error) { return static_cast<UpdateErrorKind>(error.code); }

}  // namespace trelmark::update
