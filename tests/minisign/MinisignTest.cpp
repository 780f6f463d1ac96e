// Minisign verification: signatures made by the real minisign tool, and every way a key or signature is refused.
#include "update/Minisign.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "config/BuildSettings.h"
#include "support/Files.h"
#include "support/Signing.h"
#include "support/TempDir.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

namespace fs = std::filesystem;

// The four refusal texts are compared in full by expect_failure, so rewording a message in the
// verifier breaks these tests. They also tell the checks apart: most refusals here share the kind
// SignatureInvalid, and only the text shows which step refused the input.
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr const char* kOtherKey = "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";

// A fixture file's text; one that cannot be read fails the test rather than reading as empty.
std::string fixture(const std::string& name) {
  const fs::path path = fs::path(TRELMARK_FIXTURES) / "minisign" / name;
  // EXPECT and not ASSERT, because an ASSERT macro returns without a value and so cannot stand in
  // a function that returns a string.
  EXPECT_TRUE(std::ifstream(path)) << path;
  return test_support::read_file(path);
}

// Verification from the texts of the signature and key files, base64-encoded as the manifest and settings carry them.
Result<void> verify_texts(std::string_view data, const std::string& signature, const std::string& key) {
  // Both files are encoded here, so a case built on this helper is always well-formed on the
  // outside and any refusal comes from the file's contents. Tests of the outer encoding call
  // verify_minisign directly.
  return verify_minisign(data, base64::encode(signature), base64::encode(key));
}

// Splits at line feeds and drops them. A final line feed adds no empty last line, so "a\nb\n" and
// "a\nb" both give two lines; a carriage return would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The ending follows every line, the last one included. Cases that need a file without a final
// line feed append the last line by hand.
std::string join_lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// The line must already exist, since at() throws for an index past the end. The result ends in a
// line feed whether or not the input did.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  auto lines = lines_of(text);
  lines.at(index) = line;
  return join_lines(lines);
}

// Re-encodes line `index` (base64) after `change` has edited its decoded bytes.
template <typename Change>
std::string with_decoded_line(const std::string& text, std::size_t index, Change change) {
  // The chosen line has to be valid base64 before the change, because its decoded value is taken
  // without a check.
  std::string bytes = base64::decode(lines_of(text).at(index)).value();
  change(bytes);
  // Encoding the edited bytes again keeps the line valid base64, even when a byte was added or
  // removed, so the case tests the decoded contents and not the base64 reading.
  return with_line(text, index, base64::encode(bytes));
}

void expect_failure(const Result<void>& result, UpdateErrorKind kind, const std::string& text) {
  // ASSERT leaves this helper when verification succeeded, as there is then no error to read
  // below. The calling test goes on with its next case.
  ASSERT_FALSE(result) << "verified, expected: " << text;
  EXPECT_EQ(kind_of(result.error()), kind) << result.error().text;
  EXPECT_EQ(result.error().text, text);
}

// GoogleTest builds a new fixture object for each test, so the files are read afresh. The members
// are const: a test that alters one works on a copy.
class Minisign : public ::testing::Test {
 protected:
  const std::string data_ = fixture("data.txt");
  const std::string key_ = fixture("test.pub");
  const std::string prehashed_ = fixture("data.txt.minisig");
  const std::string legacy_ = fixture("data.txt.legacy.minisig");
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
  // The first two decoded bytes name the algorithm. Checking them first makes sure that the loop
  // below covers both forms and not the same one twice.
  ASSERT_EQ(base64::decode(lines_of(prehashed_)[1])->substr(0, 2), "ED");
  ASSERT_EQ(base64::decode(lines_of(legacy_)[1])->substr(0, 2), "Ed");
  for (const std::string* signature : {&prehashed_, &legacy_}) {
    EXPECT_TRUE(verify_texts(data_, *signature, key_));
    // The key that the test build carries is the fixture key.
    EXPECT_TRUE(verify_minisign(data_, base64::encode(*signature), config::build_settings().update_pubkey));
  }
}

TEST_F(Minisign, RefusesDataThatWasChanged) {
  std::string flipped = data_;
  // One bit changes and the length stays the same, so only the signature over the contents can
  // reveal it.
  flipped[10] ^= 0x01;
  for (const std::string* signature : {&prehashed_, &legacy_}) {
    // One bit flipped, one byte added, one byte removed, and nothing at all. Empty data gets no
    // message of its own; it fails like any other mismatch.
    for (const std::string& data : {flipped, data_ + "\n", data_.substr(0, data_.size() - 1), std::string()}) {
      SCOPED_TRACE(data);
      expect_failure(verify_texts(data, *signature, key_), UpdateErrorKind::SignatureInvalid, kFailed);
    }
  }
}

TEST_F(Minisign, RefusesForeignKeysAndAlteredSignatureFiles) {
  // Each file is refused at a different step, a key that does not match, a layout that does not
  // parse and a signature that does not hold, so a mixed-up order of checks would show in the
  // messages.
  const std::pair<std::string, const char*> cases[] = {
      {"data.txt.other-key.minisig", kOtherKey},
      {"data.txt.untrusted-twice.minisig", kInvalidEncoding},
      {"data.txt.tampered-comment.minisig", kFailed},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    expect_failure(verify_texts(data_, fixture(file), key_), UpdateErrorKind::SignatureInvalid, message);
  }
  // The other key's own signature is fine under the other key.
  EXPECT_TRUE(verify_texts(data_, fixture("data.txt.other-key.minisig"), fixture("other.pub")));
}

TEST_F(Minisign, NamesTheTextThatDoesNotDecodeToUtf8) {
  const std::string key_b64 = base64::encode(fixture("not-utf8.pub"));
  // The message quotes the base64 argument as it was passed in, not the decoded bytes, which could
  // not be shown as text.
  expect_failure(verify_minisign(data_, base64::encode(prehashed_), key_b64), UpdateErrorKind::SignatureNotText,
                 "The signature " + key_b64 +
                     " could not be decoded, please check if it is a valid base64 string. The signature must be given "
                     "as a string holding the contents of the .sig file that the Trelmark packaging tool writes.");

  // C0 AF is a two-byte spelling of "/" (2F), which UTF-8 forbids, so a lax decoder would let it
  // through. It sits in the untrusted comment, whose content is otherwise unchecked, which shows
  // that the whole file must be UTF-8.
  const std::string signature_b64 = base64::encode(with_line(prehashed_, 0, "untrusted comment: \xC0\xAF overlong"));
  auto result = verify_minisign(data_, signature_b64, base64::encode(key_));
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::SignatureNotText);
  EXPECT_TRUE(result.error().text.starts_with("The signature " + signature_b64 + " could not be decoded"));
}

TEST_F(Minisign, PassesOnTheBase64DecodersMessage) {
  std::string wrapped = base64::encode(prehashed_);
  // Encoded text has a length of 4n, so one line feed makes it 4n + 1 and the length check refuses
  // it before any character is looked at.
  wrapped.insert(76, "\n");  // what `base64` writes by default
  expect_failure(verify_minisign(data_, wrapped, base64::encode(key_)), UpdateErrorKind::Base64Invalid,
                 "invalid base64 length " + std::to_string(wrapped.size()) + ": not a multiple of 4");
  // Three more line feeds bring the length to 4n + 4. The length check now passes, and the decoder
  // reports the first bad character, the line feed at offset 76.
  wrapped.insert(77, "\n\n\n");
  expect_failure(verify_minisign(data_, wrapped, base64::encode(key_)), UpdateErrorKind::Base64Invalid,
                 "invalid base64 character (byte 10) at offset 76");
  // The key file's own text instead of its base64.
  expect_failure(verify_minisign(data_, base64::encode(prehashed_), key_), UpdateErrorKind::Base64Invalid,
                 "invalid base64 length " + std::to_string(key_.size()) + ": not a multiple of 4");
}

TEST_F(Minisign, ReadsThePublicKeyFileStrictly) {
  const std::string comment = lines_of(key_)[0];
  const std::string line = lines_of(key_)[1];
  // The inner lambda captures by copy because it is called after the outer one has returned; a
  // reference to index would dangle.
  const auto flip = [](std::size_t index) { return [=](std::string& b) { b[index] ^= 0x01; }; };
  const auto set_byte = [](std::size_t index, char value) { return [=](std::string& b) { b[index] = value; }; };
  // A null message means that the key must verify. The decoded key line has 42 bytes: algorithm
  // 0-1, key id 2-9, key 10-41. So flip(5) gives a different key id, while flip(20) keeps the id
  // and only the signature check fails. Cutting four characters leaves valid base64 of 39 bytes,
  // which is refused for its length.
  const std::pair<std::string, const char*> cases[] = {
      {key_, nullptr},
      {join_lines({comment, line}, "\r\n"), nullptr},
      {comment + "\n" + line, nullptr},                      // no final line feed
      {"\n" + line + "\n", nullptr},                         // the comment is not checked
      {with_decoded_line(key_, 1, set_byte(1, 'D')), nullptr},  // "ED" keys are accepted too
      {comment + "\n", kInvalidEncoding},
      {line + "\n", kInvalidEncoding},
      {"", kInvalidEncoding},
      {with_line(key_, 1, line + " "), kInvalidEncoding},
      {with_line(key_, 1, line.substr(0, line.size() - 4)), kInvalidEncoding},
      {with_decoded_line(key_, 1, [](std::string& b) { b.pop_back(); }), kInvalidEncoding},
      {with_decoded_line(key_, 1, [](std::string& b) { b.push_back('\0'); }), kInvalidEncoding},
      {with_decoded_line(key_, 1, set_byte(0, 'X')), kUnsupported},
      {with_decoded_line(key_, 1, set_byte(1, 'x')), kUnsupported},
      {with_decoded_line(key_, 1, flip(5)), kOtherKey},
      {with_decoded_line(key_, 1, flip(20)), kFailed},
  };
  for (const auto& [key, message] : cases) {
    SCOPED_TRACE(key);
    if (message == nullptr) {
      // The result is kept in a variable because the failure message reads its error; GoogleTest
      // evaluates that message only when the check fails.
      auto result = verify_texts(data_, prehashed_, key);
      EXPECT_TRUE(result) << result.error().text;
    } else {
      expect_failure(verify_texts(data_, prehashed_, key), UpdateErrorKind::SignatureInvalid, message);
    }
  }
}

TEST_F(Minisign, ReadsTheSignatureFileStrictly) {
  const auto lines = lines_of(prehashed_);
  const auto flip = [](std::size_t index) { return [=](std::string& b) { b[index] ^= 0x01; }; };
  const auto set_byte = [](std::size_t index, char value) { return [=](std::string& b) { b[index] = value; }; };
  const std::pair<std::string, const char*> cases[] = {
      {join_lines(lines, "\r\n"), nullptr},
      {join_lines({lines[0], lines[1], lines[2]}) + lines[3], nullptr},  // no final line feed
      {with_line(prehashed_, 0, ""), nullptr},                           // the untrusted comment is not checked
      {join_lines({lines[0], lines[1], lines[2]}), kInvalidEncoding},
      {join_lines({lines[0], lines[1]}), kInvalidEncoding},
      {with_line(prehashed_, 1, "RURq!"), kInvalidEncoding},
      {with_decoded_line(prehashed_, 1, [](std::string& b) { b.pop_back(); }), kInvalidEncoding},
      {with_decoded_line(prehashed_, 1, [](std::string& b) { b.push_back('\0'); }), kInvalidEncoding},
      {with_decoded_line(prehashed_, 3, [](std::string& b) { b.pop_back(); }), kInvalidEncoding},
      {with_decoded_line(prehashed_, 3, [](std::string& b) { b.push_back('\0'); }), kInvalidEncoding},
      {with_line(prehashed_, 3, lines[3] + "\t"), kInvalidEncoding},
      {with_line(prehashed_, 2, "trusted comment:"), kInvalidEncoding},
      {with_line(prehashed_, 2, "Trusted comment: " + lines[2].substr(17)), kInvalidEncoding},
      {with_decoded_line(prehashed_, 1, set_byte(1, 'x')), kUnsupported},
      {with_decoded_line(prehashed_, 1, set_byte(0, 'e')), kUnsupported},
      // Encoding faults are found before the algorithm is looked at.
      {with_line(with_decoded_line(prehashed_, 1, set_byte(1, 'x')), 2, "comment"), kInvalidEncoding},
      {with_decoded_line(prehashed_, 1, flip(2)), kOtherKey},
      {with_decoded_line(prehashed_, 1, set_byte(1, 'd')), kFailed},  // a prehashed signature read as legacy
      {with_decoded_line(legacy_, 1, set_byte(1, 'D')), kFailed},     // and the other way round
      {with_decoded_line(prehashed_, 1, flip(40)), kFailed},
      {with_decoded_line(prehashed_, 3, flip(0)), kFailed},
      {with_line(prehashed_, 2, lines[2] + " "), kFailed},
  };
  for (const auto& [signature, message] : cases) {
    SCOPED_TRACE(signature);
    if (message == nullptr) {
      auto result = verify_texts(data_, signature, key_);
      EXPECT_TRUE(result) << result.error().text;
    } else {
      // The key stays the same throughout, so the altered signature file alone decides the
      // outcome.
      expect_failure(verify_texts(data_, signature, key_), UpdateErrorKind::SignatureInvalid, message);
    }
  }
}

// Binary data with NUL bytes, signed by the tool at test time in both forms.
TEST(MinisignTool, VerifiesWhatTheToolSignsJustNow) {
  // A machine without the tool skips this test; the fixture tests above do not need it.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  const test_support::TempDir scratch("trelmark-minisign");
  const fs::path& dir = scratch.path();

  // 3 MiB and 7 bytes, 3145735 in all, so the size is no multiple of a power-of-two block. The
  // zero fill is overwritten below.
  std::string data(3 * 1024 * 1024 + 7, '\0');
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (char& c : data) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short cycles.
    // The unsigned arithmetic above wraps at 32 bits by definition.
    c = static_cast<char>(state >> 24);
  }
  test_support::write_file(dir / "archive.tar.gz", data);
  // The secret key used for signing below has to be the partner of this public key, or both forms
  // would be refused.
  const std::string key = fixture("test.pub");

  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "-l" : "");
    const std::optional<std::string> signature =
        test_support::minisign_sign(dir / "archive.tar.gz", test_support::test_secret_key(), legacy);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(signature) << "minisign could not sign";
    const std::string& text = *signature;
    EXPECT_TRUE(verify_texts(data, text, key));
    std::string changed = data;
    // One bit at offset 1572867, the middle of the data: a check that covered only the beginning
    // or the end would miss it.
    changed[data.size() / 2] ^= 0x40;
    expect_failure(verify_texts(changed, text, key), UpdateErrorKind::SignatureInvalid, kFailed);
  }
}

}  // namespace
}  // namespace trelmark::update
