// The self-update error kinds; each failure carries its display text in Error::text and its kind in Error::kind.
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

inline Error update_error(UpdateErrorKind kind, std::string text) { return Error{std::move(text), kind}; }

inline std::unexpected<Error> update_failure(UpdateErrorKind kind, std::string text) {
  return std::unexpected<Error>(update_error(kind, std::move(text)));
}

// The update kind of `error`; none for an error that is no update error.
inline std::optional<UpdateErrorKind> kind_of(const Error& error) { return error.kind.as<UpdateErrorKind>(); }

}  // namespace trelmark::update
