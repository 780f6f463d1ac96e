// Minisign signatures of release archives: prehashed (BLAKE2b-512), with a trusted comment and global signature.
#include "release/MinisignSigner.h"

#include <sodium.h>

#include <ctime>

#include "base/Base64.h"

namespace trelmark::release {

// Signs an archive in two passes with one Ed25519 key: first the 64-byte hash of the data, then
// the resulting signature with the trusted comment appended. The second pass ties the comment to
// this archive. The result is four lines of text built in memory; writing them out is left to the
// caller.
Result<std::string> sign_prehashed(std::string_view data, const KeyPair& keys, std::string_view trusted_comment,
                                   std::string_view untrusted_comment) {
  // Each comment fills one line of the result, so a line break inside would shift the lines that
  // follow.
  if (trusted_comment.find_first_of("\r\n") != std::string_view::npos ||
      untrusted_comment.find_first_of("\r\n") != std::string_view::npos)
    return fail("A comment must be a single line");
  if (sodium_init() < 0) return fail("The cryptography library could not start");

  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, hash, sizeof hash, keys.secret_key.data());

  // The global signature covers the signature and the trusted comment together.
  std::string global_message(reinterpret_cast<const char*>(signature), sizeof signature);
  global_message += trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), keys.secret_key.data());

  // Two letters, 8 bytes of key id and 64 of signature: 74 bytes, which base64 turns into 100
  // characters.
  std::string line("ED");
  line.append(reinterpret_cast<const char*>(keys.key_id.data()), keys.key_id.size());
  line.append(reinterpret_cast<const char*>(signature), sizeof signature);
  return "untrusted comment: " + std::string(untrusted_comment) + "\n" + base64::encode(line) + "\n" +
         "trusted comment: " + std::string(trusted_comment) + "\n" +
         base64::encode(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

// The clock is read at the call, so two calls can differ. `sign_prehashed` refuses a name with a
// line break.
std::string default_trusted_comment(std::string_view file_name) {
  return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + std::string(file_name) + "\tprehashed";
}

}  // namespace trelmark::release
