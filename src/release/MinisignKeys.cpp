// Signing key pairs in minisign's key file formats: making one, writing and reading its public and secret files.
#include "release/MinisignKeys.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base/Base64.h"

namespace trelmark::release {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
// These tags are bare byte pairs without a terminating NUL, so they are copied and compared with
// an explicit length of 2.
constexpr char kSignatureAlgorithm[2] = {'E', 'd'};
constexpr char kScrypt[2] = {'S', 'c'};
constexpr char kNoKdf[2] = {'\0', '\0'};
constexpr char kBlake2Checksum[2] = {'B', '2'};

// The secret-key file's binary line, field by field.
struct SecretKeyRecord {
  // Every field is an array of bytes, which leaves no padding and no alignment needs; that is why
  // the record can be copied to and from the decoded line in one piece.
  unsigned char signature_algorithm[2];
  unsigned char kdf_algorithm[2];
  unsigned char checksum_algorithm[2];
  unsigned char kdf_salt[crypto_pwhash_scryptsalsa208sha256_SALTBYTES];
  unsigned char kdf_opslimit_le[8];
  unsigned char kdf_memlimit_le[8];
  // The part the password encrypts.
  struct {
    unsigned char key_id[kKeyIdBytes];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    unsigned char checksum[crypto_generichash_BYTES];
  } keys;
};
// 6 bytes of algorithm tags, 32 of salt and 16 of limits make 54; the key part adds 8 + 64 + 32 =
// 104.
static_assert(sizeof(SecretKeyRecord) == 158, "the secret-key line is 158 bytes");

// Wipes a record that held a secret, whatever way the function leaves.
struct Wiped {
  // Not owned: the memory must outlive this object and must not be reallocated meanwhile.
  // Declaring the guard after its buffer gives that order, since locals are destroyed in reverse.
  void* data;
  std::size_t size;
  ~Wiped() { sodium_memzero(data, size); }
};

bool sodium_ready() {
  // Runs once, on first use. sodium_init() answers 1 when the library was already initialized,
  // which counts as success too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void store_le64(unsigned char out[8], std::uint64_t value) {
  // Lowest byte first, whatever the machine's byte order: 0x0102 is stored as 02 01 followed by
  // six zeros.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t load_le64(const unsigned char in[8]) {
  std::uint64_t value = 0;
  // Starts from the highest byte, so each shift makes room for the next lower one; the inverse of
  // store_le64().
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// BLAKE2b-256 of the algorithm, key id and secret key: tells a right password from a wrong one.
void checksum(const SecretKeyRecord& record, unsigned char out[crypto_generichash_BYTES]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  // The order of these updates is part of the file format. The key derivation fields are not
  // covered, and the key part must be in plain form when this runs.
  crypto_generichash_update(&state, record.signature_algorithm, sizeof record.signature_algorithm);
  crypto_generichash_update(&state, record.keys.key_id, sizeof record.keys.key_id);
  crypto_generichash_update(&state, record.keys.secret_key, sizeof record.keys.secret_key);
  crypto_generichash_final(&state, out, crypto_generichash_BYTES);
  // The hash state has absorbed the secret key, so it is wiped like the record.
  sodium_memzero(&state, sizeof state);
}

// XORs the key part with the scrypt stream of `password`; the same call encrypts and decrypts.
Result<void> apply_password(SecretKeyRecord& record, const std::string& password) {
  std::vector<unsigned char> stream(sizeof record.keys);
  Wiped wipe{stream.data(), stream.size()};
  // The cost settings and the salt come from the record, so a file made with other costs can still
  // be opened. When writing, they must be stored before this call.
  const std::uint64_t ops = load_le64(record.kdf_opslimit_le);
  const std::uint64_t mem = load_le64(record.kdf_memlimit_le);
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                         record.kdf_salt, ops, static_cast<std::size_t>(mem)) != 0)
    return fail("Unable to complete the key derivation: not enough memory for its settings");
  auto* keys = reinterpret_cast<unsigned char*>(&record.keys);
  // The stream is as long as the key part, 104 bytes, so the key id and the checksum are encrypted
  // along with the secret key.
  for (std::size_t i = 0; i < stream.size(); ++i) keys[i] ^= stream[i];
  return {};
}

// The base64 line after the untrusted comment.
Result<std::string> key_line(std::string_view text, std::size_t size, std::string_view what) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || !text.starts_with(kCommentPrefix))
    return fail("Malformed " + std::string(what) + " file: the first line must be an untrusted comment");
  std::string_view line = text.substr(end + 1);
  // Only the second line counts; whatever follows it is ignored. A missing final newline is fine,
  // because substr() then takes the rest of the text.
  line = line.substr(0, line.find('\n'));
  // Accepts files with CRLF line ends, whose carriage return is not part of the base64.
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto bytes = base64::decode(line);
  if (!bytes || bytes->size() != size)
    return fail("Malformed " + std::string(what) + " file: the key line is not the base64 of a " + std::string(what));
  return bytes;
}

}  // namespace

KeyPair::KeyPair(const KeyPair&) = default;
KeyPair& KeyPair::operator=(const KeyPair&) = default;
// Each copy of a pair wipes its own secret key when it goes.
KeyPair::~KeyPair() { sodium_memzero(secret_key.data(), secret_key.size()); }

Result<KeyPair> generate_key_pair() {
  if (!sodium_ready()) return fail("The cryptography library could not start");
  KeyPair keys;
  randombytes_buf(keys.key_id.data(), keys.key_id.size());
  crypto_sign_keypair(keys.public_key.data(), keys.secret_key.data());
  return keys;
}

std::string key_id_text(const KeyId& id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  // Prints the id as a little-endian number, last byte first: the bytes 01 02 03 04 05 06 07 08
  // give "0807060504030201".
  for (int i = kKeyIdBytes - 1; i >= 0; --i) {
    text += hex[id[i] >> 4];
    text += hex[id[i] & 0xF];
  }
  return text;
}

std::string public_key_file(const PublicKey& key) {
  // The binary line is tag, key id and key, 2 + 8 + 32 = 42 bytes, the size read_public_key_file()
  // insists on.
  std::string raw(kSignatureAlgorithm, 2);
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  return std::string(kCommentPrefix) + "trelmark-release public key " + key_id_text(key.key_id) + "\n" +
         base64::encode(raw) + "\n";
}

Result<std::string> secret_key_file(const KeyPair& keys, const std::optional<std::string>& password,
                                    const ScryptCost& cost) {
  if (!sodium_ready()) return fail("The cryptography library could not start");
  // Zeroed at the start, so a key without a password is written with an empty salt and zero
  // limits.
  SecretKeyRecord record{};
  Wiped wipe{&record, sizeof record};
  std::memcpy(record.signature_algorithm, kSignatureAlgorithm, 2);
  std::memcpy(record.kdf_algorithm, password ? kScrypt : kNoKdf, 2);
  std::memcpy(record.checksum_algorithm, kBlake2Checksum, 2);
  std::memcpy(record.keys.key_id, keys.key_id.data(), kKeyIdBytes);
  std::memcpy(record.keys.secret_key, keys.secret_key.data(), keys.secret_key.size());
  // Taken over the plain key, before apply_password() encrypts both it and the checksum; the
  // reader checks in the reverse order, after decrypting.
  checksum(record, record.keys.checksum);
  if (password) {
    randombytes_buf(record.kdf_salt, sizeof record.kdf_salt);
    store_le64(record.kdf_opslimit_le, cost.opslimit);
    store_le64(record.kdf_memlimit_le, cost.memlimit);
    if (auto applied = apply_password(record, *password); !applied) return std::unexpected(applied.error());
  }
  const std::string comment = password ? "trelmark-release encrypted secret key" : "trelmark-release secret key";
  std::string raw(reinterpret_cast<const char*>(&record), sizeof record);
  // `raw` is a second copy of the record, unencrypted when there is no password, so it needs its
  // own wipe. The returned text is built before the guard runs.
  Wiped wipe_raw{raw.data(), raw.size()};
  return std::string(kCommentPrefix) + comment + "\n" + base64::encode(raw) + "\n";
}

// `password` is called only when the file is marked as encrypted, after its size and its other
// tags were accepted; an error it returns is passed on unchanged.
Result<KeyPair> read_secret_key_file(std::string_view text, const std::function<Result<std::string>()>& password) {
  if (!sodium_ready()) return fail("The cryptography library could not start");
  auto raw = key_line(text, sizeof(SecretKeyRecord), "secret key");
  if (!raw) return std::unexpected(raw.error());
  SecretKeyRecord record;
  Wiped wipe{&record, sizeof record};
  std::memcpy(&record, raw->data(), sizeof record);
  // The record now holds the key under its own guard, so the decoded line is wiped at once rather
  // than on each later return.
  sodium_memzero(raw->data(), raw->size());
  if (std::memcmp(record.signature_algorithm, kSignatureAlgorithm, 2) != 0)
    return fail("Unsupported signature algorithm in the secret key");
  if (std::memcmp(record.checksum_algorithm, kBlake2Checksum, 2) != 0)
    return fail("Unsupported checksum algorithm in the secret key");
  const bool encrypted = std::memcmp(record.kdf_algorithm, kScrypt, 2) == 0;
  if (encrypted) {
    auto given = password();
    if (!given) return std::unexpected(given.error());
    Wiped wipe_password{given->data(), given->size()};
    if (auto applied = apply_password(record, *given); !applied) return std::unexpected(applied.error());
  } else if (std::memcmp(record.kdf_algorithm, kNoKdf, 2) != 0) {
    return fail("Unsupported key derivation in the secret key");
  }
  unsigned char expected[crypto_generichash_BYTES];
  checksum(record, expected);
  // minisign leaves the checksum of a key without a password zero.
  const bool unchecked = !encrypted && sodium_is_zero(record.keys.checksum, sizeof record.keys.checksum);
  // A wrong password still decrypts, but to noise, and only this comparison reveals it. Without a
  // password a mismatch means a damaged file instead. sodium_memcmp takes the same time wherever
  // the bytes differ.
  if (!unchecked && sodium_memcmp(expected, record.keys.checksum, sizeof expected) != 0)
    return fail(encrypted ? "Wrong password for that key" : "The secret key is damaged: its checksum does not match");
  KeyPair keys;
  std::memcpy(keys.key_id.data(), record.keys.key_id, kKeyIdBytes);
  std::memcpy(keys.secret_key.data(), record.keys.secret_key, keys.secret_key.size());
  // The file has no field for the public key; libsodium's 64-byte secret key carries it in its
  // second half.
  crypto_sign_ed25519_sk_to_pk(keys.public_key.data(), keys.secret_key.data());
  return keys;
}

Result<PublicKey> read_public_key_file(std::string_view text) {
  auto raw = key_line(text, 2 + kKeyIdBytes + 32, "public key");
  if (!raw) return std::unexpected(raw.error());
  if (raw->compare(0, 2, kSignatureAlgorithm, 2) != 0) return fail("Unsupported signature algorithm in the public key");
  PublicKey key;
  // key_line() has already guaranteed 42 bytes, so both copies stay in range: the id at offset 2
  // and the key at offset 10.
  std::memcpy(key.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), raw->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

}  // namespace trelmark::release
