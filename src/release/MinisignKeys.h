// Signing key pairs in minisign's key file formats: making one, writing and reading its public and secret files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::release {

inline constexpr std::size_t kKeyIdBytes = 8;
using KeyId = std::array<unsigned char, kKeyIdBytes>;

// Costs of the scrypt derivation that encrypts a secret key: the ones minisign writes by default.
struct ScryptCost {
  std::uint64_t opslimit = 33554432;
  std::uint64_t memlimit = 1073741824;
};

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

// An Ed25519 key pair with its minisign key id. The secret half is wiped when the object goes.
class KeyPair {
 public:
  KeyPair() = default;
  KeyPair(const KeyPair&);
  KeyPair& operator=(const KeyPair&);
  ~KeyPair();

  KeyId key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};  // libsodium's form: the seed followed by the public key

  PublicKey public_part() const { return PublicKey{key_id, public_key}; }
};

// A fresh key pair and key id from the system's random source.
Result<KeyPair> generate_key_pair();

// The key id as minisign shows it: the id read as a little-endian number, 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& id);

// The two-line public-key file.
std::string public_key_file(const PublicKey& key);

// The secret-key file. With a password the secret is encrypted (scrypt-derived key stream, as minisign does);
// without one it is written in the clear, for which the caller must have asked.
Result<std::string> secret_key_file(const KeyPair& keys, const std::optional<std::string>& password,
                                    const ScryptCost& cost = {});

// Reads a secret-key file. `password` is asked only when the file is encrypted. Fails with "Wrong password for that
// key" when the checksum does not match after decryption, and with a plain text for a malformed file.
Result<KeyPair> read_secret_key_file(std::string_view text, const std::function<Result<std::string>()>& password);

// Reads a public-key file.
Result<PublicKey> read_public_key_file(std::string_view text);

}  // namespace trelmark::release
