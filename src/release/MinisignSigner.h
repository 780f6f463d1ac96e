// Minisign signatures of release archives: prehashed (BLAKE2b-512), with a trusted comment and global signature.
#pragma once

#include <string>
#include <string_view>

#include "release/MinisignKeys.h"

namespace trelmark::release {

// The text of a minisign signature file over `data`. `trusted_comment` must be one line; it is signed with the
// signature (the global signature), the untrusted comment is not.
Result<std::string> sign_prehashed(std::string_view data, const KeyPair& keys, std::string_view trusted_comment,
                                   std::string_view untrusted_comment = "signature from trelmark-release secret key");

// minisign's default trusted comment: "timestamp:<seconds since 1970>\tfile:<name>\tprehashed".
std::string default_trusted_comment(std::string_view file_name);

}  // namespace trelmark::release
