// Verification of a release archive against the maker's minisign signature.
#pragma once

#include <string_view>

#include "base/Result.h"

namespace trelmark::update {

// `signature_b64` and `pubkey_b64` are base64 of the texts of a minisign signature file and public-key file.
// Fails with Base64Invalid, SignatureNotText or SignatureInvalid (update/UpdateError.h). `data` is read in
// place, in one pass; nothing is copied.
Result<void> verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view pubkey_b64);

}  // namespace trelmark::update
