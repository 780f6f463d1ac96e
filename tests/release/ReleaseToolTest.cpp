// The release tool as a real program, checked against the real minisign tool and the updater's own code.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "update/Extract.h"
#include "update/Minisign.h"
#include "update/ReleaseManifest.h"

namespace trelmark::testing {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using ::testing::HasSubstr;

// The build must define this macro. The publish and verify tests take their fixed key files from
// the minisign folder below it.
const fs::path kFixtures = TRELMARK_FIXTURES;
// Goes to the tools on standard input, followed by a newline: twice for a new key, where it is
// asked for again, and once for signing.
constexpr const char* kPassword = "correct horse battery";

// Makes one word for the shell. Between single quotes the shell takes every character literally
// except the quote itself, so that one closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What one finished run left behind. The status stays -1 when there is no exit code to report.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// GoogleTest builds a new fixture object for each test, so each test works in its own temporary
// folder and no key, archive or site carries over to the next.
class ReleaseTool : public ::testing::Test {
 protected:
  // Runs `args` (the first is the program) with `input` on its standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    // Each argument is quoted and followed by a space, so spaces, quotes and newlines in paths or
    // notes reach the program unchanged.
    std::string line;
    for (const auto& arg : args) line += quote(arg) + " ";
    // Written even when the input is empty: a tool that asks for a password then meets the end of
    // the file instead of waiting on a terminal.
    write_file(dir / "stdin", input);
    // The three files have fixed names and the next run overwrites them, which is why the output
    // is read into the Outcome straight away.
    line += "<" + quote((dir / "stdin").string()) + " >" + quote((dir / "stdout").string()) + " 2>" +
            quote((dir / "stderr").string());
    // Blocks until the command has ended, so the output files are complete when they are read. The
    // result is a wait status, not yet an exit code: a program that exits with 1 gives 256 on
    // Linux.
    const int raw = std::system(line.c_str());
    // Only a normal exit has a code to extract. If the shell could not be started, or was itself
    // ended by a signal, the status is -1, which matches neither the 0 nor the 1 that the tests
    // expect.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir / "stdout"), read_file(dir / "stderr")};
  }
  Outcome tool(std::vector<std::string> args, const std::string& input = "") {
    // The arguments were taken by value, so putting the program in front leaves the caller's list
    // as it was.
    args.insert(args.begin(), RELEASE_TOOL);
    return run(args, input);
  }
  Outcome minisign(std::vector<std::string> args, const std::string& input = "") {
    // Given by bare name, so the shell looks it up on PATH and minisign must be installed where
    // these tests run.
    args.insert(args.begin(), "minisign");
    return run(args, input);
  }

  // A bundle as the updater installs it: Info.plist naming an executable in Contents/MacOS, a resource, a link.
  fs::path make_bundle(const std::string& name = "Trelmark.app") {
    // Kept in a folder of its own so that a test can delete all bundles and build a new one
    // without touching its other files.
    const fs::path bundle = dir / "bundles" / name;
    write_file(bundle / "Contents" / "Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "  <key>CFBundleExecutable</key>\n  <string>trelmark-app</string>\n</dict>\n</plist>\n");
    // The name must equal the CFBundleExecutable string above, and the executable bits matter:
    // packing is refused without either.
    write_file(bundle / "Contents" / "MacOS" / "trelmark-app", "#!/bin/sh\nexit 0\n", 0755);
    // Mode 0640 differs from the usual 0644, so a packer or unpacker that falls back to default
    // modes is noticed. The spaces in the name test the path handling.
    write_file(bundle / "Contents" / "Resources" / "icons" / "a long name of an icon file.png", "png", 0640);
    // The target is relative to the folder holding the link, so it still resolves when the bundle
    // is unpacked elsewhere.
    fs::create_symlink("icons/a long name of an icon file.png", bundle / "Contents" / "Resources" / "icon.png");
    return bundle;
  }

  // Must stay the first member. Members are initialised in the order of declaration, and the next
  // two are computed from this path.
  const test_support::TempDir scratch{"trelmark-release"};
  const fs::path dir = scratch.path();
  const fs::path data = dir / "data.tar.gz";

  // The length is given because the text holds a zero byte: 21 characters, then three bytes, make
  // 24. Without it the string would end after 21 and the binary tail would be lost.
  void SetUp() override { write_file(data, std::string("release archive bytes\0\x01\x02", 24)); }
};

// Key pairs made by one tool, signatures made by the other, checked by minisign and by the updater's verifier.
struct Interop {
  // Also becomes the end of the test's name, so it must be unique and hold nothing but letters,
  // digits and underscores.
  const char* name;
  bool keys_by_us;
  bool signed_by_us;
  bool encrypted;
};

class ReleaseToolInterop : public ReleaseTool, public ::testing::WithParamInterface<Interop> {};

// Makes a key pair and a signature with the tools the parameter picks, has both verifiers accept
// the result, then changes the data and the comment in turn and expects a refusal.
TEST_P(ReleaseToolInterop, SignaturesPassMinisignAndTheUpdater) {
  const Interop& c = GetParam();
  const std::string pub = (dir / "key.pub").string(), sec = (dir / "key.sec").string();
  // A new key's password is read twice, the second time to confirm it, so it needs two lines;
  // signing needs one. Without encryption both inputs are empty.
  const std::string two_passwords = c.encrypted ? std::string(kPassword) + "\n" + kPassword + "\n" : "";
  const std::string password = c.encrypted ? std::string(kPassword) + "\n" : "";
  std::vector<std::string> keygen = c.keys_by_us ? std::vector<std::string>{"keygen", "-p", pub, "-s", sec}
                                                 : std::vector<std::string>{"-G", "-p", pub, "-s", sec};
  // Both tools take -W for a key without a password, so one line serves either argument list.
  if (!c.encrypted) keygen.push_back("-W");
  auto made = c.keys_by_us ? tool(keygen, two_passwords) : minisign(keygen, two_passwords);
  // Stops the test here, since without the keys all later steps would fail for a reason that hides
  // this one.
  ASSERT_EQ(made.status, 0) << made.err;

  const std::string sig = (dir / "data.minisig").string();
  auto signed_ = c.signed_by_us
                     ? tool({"sign", "-s", sec, "-x", sig, "-t", "release 0.2.0", data.string()}, password)
                     : minisign({"-S", "-s", sec, "-x", sig, "-t", "release 0.2.0", "-m", data.string()}, password);
  ASSERT_EQ(signed_.status, 0) << signed_.err;

  auto checked = minisign({"-V", "-p", pub, "-x", sig, "-m", data.string()});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_THAT(checked.out, HasSubstr("Trusted comment: release 0.2.0"));
  // The updater's verifier takes the whole signature file and the whole key file, comment lines
  // included, each encoded as base64 once more. Passing just the inner base64 line would not match
  // that form.
  const std::string signature_b64 = base64::encode(read_file(sig));
  const std::string pub_b64 = base64::encode(read_file(pub));
  EXPECT_TRUE(update::verify_minisign(read_file(data), signature_b64, pub_b64));
  // The signature file's second line is 100 base64 characters for 74 bytes: 2 for the algorithm, 8
  // for the key id and 64 for the signature. ED marks a signature over the hash of the data, Ed
  // one over the data itself.
  EXPECT_EQ(base64::decode(read_file(sig).substr(read_file(sig).find('\n') + 1, 100)).value_or("").substr(0, 2), "ED")
      << "prehashed";

  // Tampering: the data, then the trusted comment.
  std::string tampered = read_file(data);
  // Flips the lowest bit of the fourth byte, turning the second e of release into d. The length
  // stays the same, so only the content can give the change away.
  tampered[3] ^= 1;
  EXPECT_EQ(update::verify_minisign(tampered, signature_b64, pub_b64).error().text,
            "The signature verification failed");
  write_file(dir / "tampered", tampered);
  EXPECT_NE(minisign({"-V", "-p", pub, "-x", sig, "-m", (dir / "tampered").string()}).status, 0);
  std::string comment_changed = read_file(sig);
  // Both texts are 13 characters long, so the file keeps its layout. The data and its own
  // signature still match here; what fails is the second signature in the file, which covers the
  // trusted comment.
  comment_changed.replace(comment_changed.find("release 0.2.0"), 13, "release 0.2.1");
  EXPECT_EQ(update::verify_minisign(read_file(data), base64::encode(comment_changed), pub_b64).error().text,
            "The signature verification failed");
}

// The encrypted cases pair one tool's key with the other's signature, so each tool has to decrypt
// a key file that the other wrote. The lambda at the end supplies the readable test names.
INSTANTIATE_TEST_SUITE_P(
    BothWays, ReleaseToolInterop,
    ::testing::Values(Interop{"OurKeysOurSignature", true, true, false},
                      Interop{"OurKeysMinisignSignature", true, false, false},
                      Interop{"MinisignKeysOurSignature", false, true, false},
                      Interop{"OurEncryptedKeysMinisignSignature", true, false, true},
                      Interop{"MinisignEncryptedKeysOurSignature", false, true, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReleaseTool, AnEncryptedSecretKeyHoldsNoSecretInTheClearAndRefusesAWrongPassword) {
  const std::string pub = (dir / "key.pub").string(), sec = (dir / "key.sec").string();
  ASSERT_EQ(tool({"keygen", "-p", pub, "-s", sec}, std::string(kPassword) + "\n" + kPassword + "\n").status, 0);
  struct stat info{};
  ASSERT_EQ(::stat(sec.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // others have no access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = read_file(sec);
  // Cuts out the second line, between the first two newlines. With newlines at 10 and 223 it
  // starts at 11 and takes 212 characters, which decode to the 158 bytes expected below.
  const std::string raw = base64::decode(text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) -
                                                                              text.find('\n') - 1))
                              .value_or("");
  ASSERT_EQ(raw.size(), 158u);
  // Three two-letter marks open the key: Ed for the signature algorithm, Sc for scrypt as the
  // password's key derivation, and B2 for the BLAKE2b checksum.
  EXPECT_EQ(raw.substr(0, 6), std::string("EdScB2"));
  // The public key is the secret key's second half in libsodium's form; encrypted, it does not show there.
  const std::string pub_raw = base64::decode(read_file(pub).substr(read_file(pub).find('\n') + 1, 56)).value_or("");
  ASSERT_EQ(pub_raw.size(), 42u);
  // Skips 2 bytes of algorithm and 8 of key id, leaving the 32 bytes of the public key itself.
  // Finding them in the secret key file would mean that its key part was stored unencrypted.
  EXPECT_EQ(raw.find(pub_raw.substr(10)), std::string::npos);

  // No -x is given, so the check for a leftover signature looks beside the data file, at its path
  // plus .minisig.
  auto wrong = tool({"sign", "-s", sec, data.string()}, "not the password\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("Wrong password for that key"));
  EXPECT_FALSE(fs::exists(data.string() + ".minisig"));
  EXPECT_THAT(wrong.err + wrong.out, ::testing::Not(HasSubstr(kPassword)));

  // With -f the existing files are no obstacle, so the run gets as far as comparing the two
  // passwords. The old key must still survive, byte for byte.
  auto mismatch = tool({"keygen", "-f", "-p", pub, "-s", sec}, "one\ntwo\n");
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_THAT(mismatch.err, HasSubstr("The passwords do not match"));
  EXPECT_EQ(read_file(sec), text) << "a failed keygen leaves the old key";
  // Without -f an existing key must stop the run, even though -W leaves no password to ask for.
  auto existing = tool({"keygen", "-W", "-p", pub, "-s", sec});
  EXPECT_EQ(existing.status, 1);
  EXPECT_THAT(existing.err, HasSubstr("exists already"));
  EXPECT_EQ(read_file(sec), text);
}

TEST_F(ReleaseTool, AKeyWithoutAPasswordIsWrittenOnlyWhenAskedFor) {
  const std::string pub = (dir / "key.pub").string(), sec = (dir / "key.sec").string();
  // Two empty lines answer both prompts. An empty password must be refused with a pointer to -W,
  // not quietly taken as a wish for an unencrypted key.
  auto empty = tool({"keygen", "-p", pub, "-s", sec}, "\n\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_THAT(empty.err, HasSubstr("use -W"));
  EXPECT_FALSE(fs::exists(sec));
  // Uses the same paths without -f, so it also depends on the refused run having left no key
  // behind.
  auto plain = tool({"keygen", "-W", "-p", pub, "-s", sec});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_THAT(plain.out, HasSubstr("NOT encrypted"));
  const std::string text = read_file(sec);
  // Two zero bytes stand where an encrypted key has Sc, meaning no key derivation. The explicit
  // length of 6 keeps them, as the string would otherwise end after Ed.
  EXPECT_EQ(base64::decode(text.substr(text.find('\n') + 1, 212)).value_or("").substr(0, 6),
            std::string("Ed\0\0B2", 6));
  // The update key line it prints is what the application's build takes.
  EXPECT_THAT(plain.out, HasSubstr(base64::encode(read_file(pub))));
}

TEST_F(ReleaseTool, PacksABundleThatTheUpdaterUnpacksAsItWas) {
  // The folder name carries a version on purpose. It must not appear after unpacking, where
  // Contents lies directly in the target folder.
  const fs::path bundle = make_bundle("Trelmark-0.2.0.app");
  auto packed = tool({"pack", bundle.string(), "-o", (dir / "a.tar.gz").string()});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // A trailing slash leaves a path with an empty last component, so the tool has to find the
  // folder's name in spite of it and produce the same archive.
  ASSERT_EQ(tool({"pack", bundle.string() + "/", "-o", (dir / "b.tar.gz").string()}).status, 0);
  EXPECT_EQ(read_file(dir / "a.tar.gz"), read_file(dir / "b.tar.gz")) << "the same folder packs to the same bytes";

  const fs::path out = dir / "unpacked";
  fs::create_directories(out);
  ASSERT_TRUE(update::extract_archive(read_file(dir / "a.tar.gz"), out));
  EXPECT_EQ(read_file(out / "Contents" / "MacOS" / "trelmark-app"), "#!/bin/sh\nexit 0\n");
  // The mask leaves out the file type and compares the permission bits for owner, group and
  // others.
  EXPECT_EQ(fs::status(out / "Contents" / "MacOS" / "trelmark-app").permissions() & fs::perms::all,
            static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(out / "Contents" / "Resources" / "icons" / "a long name of an icon file.png").permissions() &
                fs::perms::all,
            static_cast<fs::perms>(0640));
  // Reads the link's own text without following it, so a copied file or a rewritten target would
  // fail here.
  EXPECT_EQ(fs::read_symlink(out / "Contents" / "Resources" / "icon.png"), "icons/a long name of an icon file.png");
  // Modification times travel in whole seconds.
  struct stat packed_info{}, unpacked_info{};
  ASSERT_EQ(::stat((bundle / "Contents" / "Info.plist").c_str(), &packed_info), 0);
  ASSERT_EQ(::stat((out / "Contents" / "Info.plist").c_str(), &unpacked_info), 0);
  EXPECT_EQ(unpacked_info.st_mtim.tv_sec, packed_info.st_mtim.tv_sec);
}

// Damages a fresh bundle in one way per case and expects exit code 1, a message naming the
// problem, and no archive.
TEST_F(ReleaseTool, RefusesToPackAFolderTheApplicationCouldNotStart) {
  struct Case {
    const char* name;
    // Receives the path of a complete bundle and breaks one thing in it.
    std::function<void(const fs::path&)> spoil;
    const char* message;
  };
  const std::vector<Case> cases{
      {"no Info.plist", [](const fs::path& b) { fs::remove(b / "Contents" / "Info.plist"); }, "no Contents/Info.plist"},
      {"no executable named",
       [](const fs::path& b) { write_file(b / "Contents" / "Info.plist", "<plist version=\"1.0\"><dict/></plist>"); },
       "names no CFBundleExecutable"},
      {"executable missing", [](const fs::path& b) { fs::remove(b / "Contents" / "MacOS" / "trelmark-app"); },
       "missing or not executable"},
      {"executable bit off",
       [](const fs::path& b) { fs::permissions(b / "Contents" / "MacOS" / "trelmark-app", fs::perms::owner_read); },
       "missing or not executable"},
      {"a fifo", [](const fs::path& b) { ::mkfifo((b / "Contents" / "pipe").c_str(), 0644); },
       "only files, folders and symbolic links"},
  };
  for (const auto& c : cases) {
    // Starts over for each case. Writing a new bundle over the old one would keep damage such as
    // the fifo, and creating the symbolic link again would throw because it exists.
    fs::remove_all(dir / "bundles");
    const fs::path bundle = make_bundle();
    c.spoil(bundle);
    auto packed = tool({"pack", bundle.string(), "-o", (dir / "x.tar.gz").string()});
    // EXPECT rather than ASSERT lets the remaining cases run after a failure; the case name tells
    // which one it was.
    EXPECT_EQ(packed.status, 1) << c.name;
    EXPECT_THAT(packed.err, HasSubstr(c.message)) << c.name;
    EXPECT_FALSE(fs::exists(dir / "x.tar.gz")) << c.name;
  }
}

TEST_F(ReleaseTool, PublishesAManifestTheUpdaterReadsAndAReleaseItVerifies) {
  const fs::path bundle = make_bundle();
  const fs::path site = dir / "site";
  // The inputs are chosen to need work: the version has a leading v that must go, the base URL has
  // no slash at its end, the notes hold a newline and quotes that need escaping in JSON, and
  // --platform is given twice to get two entries.
  auto published = tool({"publish", bundle.string(), "-s", (kFixtures / "minisign" / "test-only.key").string(),
                         "--public-key", (kFixtures / "minisign" / "test.pub").string(), "--version", "v0.2.0",
                         "--base-url", "https://trelmark.localhost:47443/downloads/app", "-o", site.string(),
                         "--notes", "Faster start.\nFewer \"crashes\".", "--pub-date", "2026-12-16T02:30:00+01:00",
                         "--platform", "darwin-x86_64-app", "--platform", "darwin-x86_64"});
  ASSERT_EQ(published.status, 0) << published.err;
  const auto json = nlohmann::json::parse(read_file(site / "latest.json"));
  auto manifest = update::read_release_manifest(json);
  ASSERT_TRUE(manifest) << manifest.error().text;
  EXPECT_EQ(manifest->version.to_string(), "0.2.0");
  EXPECT_EQ(manifest->notes, "Faster start.\nFewer \"crashes\".");
  // The date is compared as text in the raw JSON, so it must keep the offset it was given with and
  // not be converted to UTC.
  EXPECT_EQ(json["pub_date"], "2026-12-16T02:30:00+01:00");
  ASSERT_EQ(manifest->platforms.size(), 2u);
  const auto& entry = manifest->platforms.at("darwin-x86_64-app");
  // The archive's name is made of the bundle's name without .app and the version without its v,
  // and is joined to the base URL with one slash.
  EXPECT_EQ(entry.url.href(), "https://trelmark.localhost:47443/downloads/app/Trelmark-0.2.0.tar.gz");
  EXPECT_EQ(base64::decode(entry.signature).value_or(""), read_file(site / "Trelmark-0.2.0.tar.gz.minisig"));
  EXPECT_TRUE(update::verify_minisign(read_file(site / "Trelmark-0.2.0.tar.gz"), entry.signature,
                                      base64::encode(read_file(kFixtures / "minisign" / "test.pub"))));
  // Without -x minisign looks for the signature at the archive's path plus .minisig, so this also
  // shows that publish put it there under that name.
  auto checked = minisign({"-V", "-p", (kFixtures / "minisign" / "test.pub").string(), "-m",
                           (site / "Trelmark-0.2.0.tar.gz").string()});
  EXPECT_EQ(checked.status, 0) << checked.err;

  // For this tool -m is the manifest and -a the archive, whereas minisign takes the signed data
  // with -m.
  auto verified = tool({"verify", "-m", (site / "latest.json").string(), "-a", (site / "Trelmark-0.2.0.tar.gz").string(),
                        "-p", (kFixtures / "minisign" / "test.pub").string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_THAT(verified.out, HasSubstr("OK: version 0.2.0"));
  EXPECT_THAT(verified.out, HasSubstr("Contents/MacOS/trelmark-app"));
}

TEST_F(ReleaseTool, VerifyRefusesWhatTheApplicationWouldRefuse) {
  const fs::path bundle = make_bundle();
  const fs::path site = dir / "site";
  // No --platform is given here, and the cases below count on the default: a single entry for
  // darwin-x86_64-app.
  ASSERT_EQ(tool({"publish", bundle.string(), "-s", (kFixtures / "minisign" / "test-only.key").string(), "--version",
                  "0.2.0", "--base-url", "https://trelmark.localhost:47443/", "-o", site.string()})
                .status,
            0);
  const std::string archive = (site / "Trelmark-0.2.0.tar.gz").string();
  std::string flipped = read_file(archive);
  // Changes one bit in the middle and leaves the length alone, so the key id still matches and
  // just the signature check can fail.
  flipped[flipped.size() / 2] ^= 0x20;
  write_file(dir / "flipped.tar.gz", flipped);
  const std::string manifest = read_file(site / "latest.json");
  // The 17 characters of the platform key are exchanged in a copy. If the key were not in the
  // manifest, replace would throw and the test would fail instead of passing on an unchanged file.
  write_file(dir / "other-platform.json",
             std::string(manifest).replace(manifest.find("darwin-x86_64-app"), 17, "darwin-aarch64-app"));
  // The searched text is 13 characters long and the year with its dash takes 5 more, so position
  // 18 is the month: 2026-12-16 would become 2026-13-16.
  write_file(dir / "bad-date.json", std::string(manifest).replace(manifest.find("\"pub_date\": \"") + 18, 2, "13"));
  const std::string test_pub = (kFixtures / "minisign" / "test.pub").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // Each case differs from a valid call in one argument, and the start of the message names the
  // step that refused: signature, platform or manifest. A deb build looks for its own key and then
  // the plain one, but does not fall back to the app entry.
  const std::vector<Case> cases{
      {"another key", {"-m", (site / "latest.json").string(), "-a", archive, "-p", (kFixtures / "minisign" / "other.pub").string()},
       "signature: The signature was created with a different key than the one provided"},
      {"tampered archive", {"-m", (site / "latest.json").string(), "-a", (dir / "flipped.tar.gz").string(), "-p", test_pub},
       "signature: The signature verification failed"},
      {"platform missing", {"-m", (dir / "other-platform.json").string(), "-a", archive, "-p", test_pub},
       "platform: None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]`"},
      {"a deb build asks for its own key",
       {"-m", (site / "latest.json").string(), "-a", archive, "-p", test_pub, "--bundle-type", "deb"},
       "platform: None of the fallback platforms `[\"darwin-x86_64-deb\", \"darwin-x86_64\"]`"},
      {"bad date", {"-m", (dir / "bad-date.json").string(), "-a", archive, "-p", test_pub}, "manifest: invalid value for `pub_date`"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"verify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto outcome = tool(args);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_THAT(outcome.err, HasSubstr(c.message)) << c.name;
  }
}

// Both keys are valid on their own but belong to different pairs. Publishing must fail before a
// manifest exists, since an application holding the public key would reject the release.
TEST_F(ReleaseTool, PublishRefusesASecretKeyThatIsNotThePairOfTheApplicationsKey) {
  const fs::path site = dir / "site";
  auto outcome = tool({"publish", make_bundle().string(), "-s", (kFixtures / "minisign" / "other-test-only.key").string(),
                       "--public-key", (kFixtures / "minisign" / "test.pub").string(), "--version", "0.2.0",
                       "--base-url", "https://trelmark.localhost:47443/", "-o", site.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("is not the pair of"));
  EXPECT_FALSE(fs::exists(site / "latest.json"));
}

TEST_F(ReleaseTool, WritesThePackagingKindIntoTheMarkerOnly) {
  // The marker is a fixed text followed by a field of 12 bytes, zero until it is filled. The
  // string constructor is needed because a literal would end at the first zero.
  const std::string marker = "TRELMARK_BUNDLE_TYPE=" + std::string(12, '\0');
  const fs::path exe = dir / "exe";
  write_file(exe, "head" + marker + "tail");
  ASSERT_EQ(tool({"mark-bundle-type", exe.string(), "deb"}).status, 0);
  // Three letters plus nine zero bytes fill the 12, so the file keeps its length and the bytes
  // around the field stay where they were.
  EXPECT_EQ(read_file(exe), "headTRELMARK_BUNDLE_TYPE=deb" + std::string(9, '\0') + "tail");
  // Marking again must work on a field that is no longer empty, and replace the earlier kind.
  ASSERT_EQ(tool({"mark-bundle-type", exe.string(), "rpm"}).status, 0);
  EXPECT_EQ(read_file(exe), "headTRELMARK_BUNDLE_TYPE=rpm" + std::string(9, '\0') + "tail");
  EXPECT_THAT(tool({"mark-bundle-type", exe.string(), "zip"}).err, HasSubstr("Unknown bundle type"));
  // With two markers it is unclear which one counts, so the tool must refuse rather than pick one.
  write_file(exe, "head" + marker + marker);
  EXPECT_THAT(tool({"mark-bundle-type", exe.string(), "deb"}).err, HasSubstr("More than one packaging marker"));
}

}  // namespace
}  // namespace trelmark::testing
