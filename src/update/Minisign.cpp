// Verification of a release archive against the maker's minisign signature.
#include "update/Minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Utf8.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

constexpr std::size_t kKeyIdSize = 8;
using KeyId = std::array<unsigned char, kKeyIdSize>;

// Decoded form of the key line: 2 algorithm bytes, which are checked but not stored, then the
// 8-byte key id and the 32-byte Ed25519 key.
struct PublicKey {
  KeyId key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  bool prehashed;  // "ED": the signature covers the BLAKE2b-512 hash of the data, not the data itself
  KeyId key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  // Kept without its prefix, because the global signature covers only the text after it.
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

std::unexpected<Error> invalid(std::string_view text) {
  return update_failure(UpdateErrorKind::SignatureInvalid, std::string(text));
}

// The text of a minisign file from its base64 form.
Result<std::string> decode_file_text(std::string_view b64) {
  // This removes the outer base64 that wraps the whole file. The lines inside carry base64 of
  // their own, which decode_exact handles later.
  auto bytes = base64::decode(b64);
  if (!bytes) return update_failure(UpdateErrorKind::Base64Invalid, std::move(bytes.error().text));
  if (!utf8::is_valid(*bytes))
    return update_failure(UpdateErrorKind::SignatureNotText,
                          "The signature " + std::string(b64) +
                              " could not be decoded, please check if it is a valid base64 string. The signature must "
                              "be given as a string holding the contents of the .sig file that the Trelmark packaging "
                              "tool writes.");
  return bytes;
}

// Lines end in LF, optionally preceded by a CR that is not part of the line; a final LF closes the last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the decoded file must outlive them. Empty lines are kept, as
  // the readers address lines by position: "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further LF, `end` is npos and the line above already took the whole rest; clearing
    // `text` ends the loop, and npos + 1 would wrap to 0 and repeat it forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// A line of base64 that must decode to exactly `size` bytes.
bool decode_exact(std::string_view line, std::size_t size, std::string& out) {
  auto bytes = base64::decode(line);
  // The exact size is what lets the callers copy from fixed offsets without further bounds checks.
  if (!bytes || bytes->size() != size) return false;
  out = std::move(*bytes);
  return true;
}

// Reads two bytes unchecked, so call it only after decode_exact has accepted the line.
bool algorithm_supported(const std::string& raw) { return raw[0] == 'E' && (raw[1] == 'd' || raw[1] == 'D'); }

Result<PublicKey> read_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  std::string raw;
  if (lines.size() < 2 || !decode_exact(lines[1], 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES, raw))
    return invalid(kInvalidEncoding);
  if (!algorithm_supported(raw)) return invalid(kUnsupportedAlgorithm);
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, kKeyIdSize);
  std::memcpy(key.key.data(), raw.data() + 2 + kKeyIdSize, key.key.size());
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  const auto lines = split_lines(text);
  std::string raw;
  std::string global;
  // Four lines are needed: a comment that is not examined, the signature (2 + 8 + 64 = 74 bytes),
  // the trusted comment and the global signature (64 bytes). The count is tested first, since the
  // later conditions index into the lines.
  if (lines.size() < 4 || !decode_exact(lines[1], 2 + kKeyIdSize + crypto_sign_BYTES, raw) ||
      !decode_exact(lines[3], crypto_sign_BYTES, global) || !lines[2].starts_with(kTrustedCommentPrefix))
    return invalid(kInvalidEncoding);
  if (!algorithm_supported(raw)) return invalid(kUnsupportedAlgorithm);
  Signature signature;
  signature.prehashed = raw[1] == 'D';
  std::memcpy(signature.key_id.data(), raw.data() + 2, kKeyIdSize);
  std::memcpy(signature.signature.data(), raw.data() + 2 + kKeyIdSize, crypto_sign_BYTES);
  // Assigning to the string copies the characters, so the result does not depend on the decoded
  // text. A trailing CR is already gone and is not part of the signed comment.
  signature.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  std::memcpy(signature.global_signature.data(), global.data(), crypto_sign_BYTES);
  return signature;
}

bool ed25519_valid(const std::array<unsigned char, crypto_sign_BYTES>& signature, const unsigned char* message,
                   std::size_t size, const PublicKey& key) {
  // libsodium returns 0 for a valid signature and -1 otherwise.
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

}  // namespace

Result<void> verify_minisign(std::string_view data, std::string_view signature_b64, std::string_view pubkey_b64) {
  // The key is read in full before the signature, so if both are malformed the key's failure is
  // the one reported.
  auto key_text = decode_file_text(pubkey_b64);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = read_public_key(*key_text);
  if (!key) return std::unexpected(key.error());

  auto signature_text = decode_file_text(signature_b64);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = read_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  // The id is a label read from both files and proves nothing by itself. Comparing it gives a
  // mismatched key its own message; acceptance still depends on both signature checks below.
  if (signature->key_id != key->key_id) return invalid(kOtherKey);

  // sodium_init is idempotent and thread-safe; a library that cannot start verifies nothing.
  static const bool sodium_ready = sodium_init() >= 0;
  if (!sodium_ready) return invalid(kVerificationFailed);

  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  // Declared outside the branch because `message` may point into it until the check below. It is
  // filled only for prehashed signatures.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
  if (signature->prehashed) {
    // With no key and the maximum output size of 64 bytes this is plain BLAKE2b-512, which the
    // "ED" form signs. For "Ed" the archive bytes go to the check unchanged.
    crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (!ed25519_valid(signature->signature, message, message_size, *key)) return invalid(kVerificationFailed);

  // The global signature binds the trusted comment to this signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature->signature.data()), crypto_sign_BYTES);
  // The order must match what was signed: the 64 raw signature bytes, then the comment. A comment
  // "v2" gives a 66-byte message.
  signed_comment += signature->trusted_comment;
  if (!ed25519_valid(signature->global_signature, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                     signed_comment.size(), *key))
    return invalid(kVerificationFailed);
  return {};
}

}  // namespace trelmark::update
