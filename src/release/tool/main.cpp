// trelmark-release: the maker's tool for signing keys, release archives, signatures and the release manifest.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Rfc3339.h"
#include "base/SemVer.h"
#include "release/BundleArchive.h"
#include "release/BundleTypeMark.h"
#include "release/ManifestWriter.h"
#include "release/MinisignKeys.h"
#include "release/MinisignSigner.h"
#include "release/ReleaseVerifier.h"
#include "url/Url.h"

namespace {

namespace fs = std::filesystem;
using namespace trelmark;
using namespace trelmark::release;

// Runs one command per call: `main` picks it by name, parses the rest of the line into `Arguments`
// and hands that to the command's function. Library results pass through `must`, and a failure at
// any depth becomes a thrown `Failure`, which `main` prints as one message. The commands put their
// output files in place through `write_file`, except `mark`, which leaves its change to the
// library. `publish` chains packing, signing, manifest writing and checking in memory, and touches
// its folder only when the checks have passed.
constexpr std::string_view kUsage = R"(Usage: trelmark-release COMMAND [OPTIONS]

  keygen -p PUBLIC_KEY -s SECRET_KEY [-W] [-f]
      Makes a signing key pair in minisign's formats. The secret key is encrypted with a password asked for
      twice (from the terminal, or two lines of standard input); -W writes it unencrypted. -f overwrites.
  sign -s SECRET_KEY FILE [-x SIGNATURE] [-t TRUSTED_COMMENT] [-c UNTRUSTED_COMMENT]
      Signs FILE (prehashed) into SIGNATURE (default FILE.minisig).
  pack BUNDLE -o ARCHIVE
      Packs an application bundle folder (Contents/Info.plist, Contents/MacOS/...) into the tar.gz the
      updater installs.
  manifest --version VERSION --platform KEY=URL,SIGNATURE_FILE [--platform ...] [--notes TEXT | --notes-file FILE]
           [--pub-date RFC3339|now] -o MANIFEST
      Writes latest.json in its static form.
  verify -m MANIFEST -a ARCHIVE -p PUBLIC_KEY [--target KEY | --bundle-type KIND]
      Checks a release with the updater's own code: manifest, platform entry, signature, unpacking.
  publish BUNDLE -s SECRET_KEY --version VERSION --base-url URL -o FOLDER [--platform KEY ...]
          [--public-key PUBLIC_KEY] [--notes TEXT | --notes-file FILE] [--pub-date RFC3339|now]
      pack, sign, verify and write the manifest into FOLDER (the update server's folder), the manifest last.
      The archive's URL is URL + its file name; the platform key defaults to darwin-x86_64-app.
  mark-bundle-type EXECUTABLE KIND
      Writes the packaging kind (deb, rpm, appimage, msi, nsis, app) into an executable.
)";

// A failure message for the user; main prints it and exits with status 1.
struct Failure {
  std::string text;
};

// Throws rather than exits, so destructors between here and `main` still run.
[[noreturn]] void stop(std::string text) { throw Failure{std::move(text)}; }

// Unwraps a result or stops with its error. A context goes in front: for a key file named
// release.key the message reads "release.key: Wrong password for that key". A `Result<void>` is
// checked and nothing is returned.
template <typename T>
T must(Result<T> result, std::string_view context = {}) {
  if (!result) stop(context.empty() ? result.error().text : std::string(context) + ": " + result.error().text);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Options and operands of one command line. Flags take no value; every other option takes one.
class Arguments {
 public:
  // Options and operands may come in any order. An option takes the next argument as its value
  // even when that starts with a dash: "-t -x" gives `-t` the value "-x".
  Arguments(std::vector<std::string> args, std::vector<std::string> flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      // A lone "-" is too short to be an option and counts as an operand.
      if (arg.size() > 1 && arg[0] == '-') {
        if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
          // The entry is there for `has`, which looks at the name and not at the value.
          options_[arg].push_back("");
        } else {
          // Names are not checked yet, so an unknown option at the end of the line gets this
          // message and not the one from `allow_only`.
          if (i + 1 == args.size()) stop("Option " + arg + " needs a value");
          options_[arg].push_back(args[++i]);
        }
      } else {
        operands_.push_back(arg);
      }
    }
  }
  bool has(const std::string& name) const { return options_.contains(name); }
  // For options that may be given once: a repeat stops the tool instead of letting one value win
  // silently. Repeatable options such as `--platform` are read with `all`.
  std::optional<std::string> get(const std::string& name) const {
    auto found = options_.find(name);
    if (found == options_.end()) return std::nullopt;
    if (found->second.size() > 1) stop("Option " + name + " given more than once");
    return found->second.front();
  }
  std::string need(const std::string& name) const {
    auto value = get(name);
    if (!value) stop("Option " + name + " is required");
    return *value;
  }
  std::vector<std::string> all(const std::string& name) const {
    auto found = options_.find(name);
    return found == options_.end() ? std::vector<std::string>{} : found->second;
  }
  std::string operand(std::string_view what) const {
    if (operands_.size() != 1) stop("Expected one " + std::string(what));
    return operands_.front();
  }
  const std::vector<std::string>& operands() const { return operands_; }
  // Commands call this first, so a mistyped option stops them before they read a file, ask for a
  // password or write anything.
  void allow_only(std::initializer_list<std::string> names) const {
    for (const auto& [name, values] : options_) {
      if (std::find(names.begin(), names.end(), name) == names.end()) stop("Unknown option " + name);
    }
  }

 private:
  std::map<std::string, std::vector<std::string>> options_;
  std::vector<std::string> operands_;
};

// Binary mode and stream-buffer iterators keep each byte as it is, line ends and blanks included;
// signatures depend on that.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) stop("Cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes through a temporary file renamed into place, so a reader never sees half a file. `exclusive` refuses
// an existing file; `mode` applies from creation on (a secret key is never readable by others, not even briefly).
void write_file(const fs::path& path, std::string_view content, mode_t mode = 0644, bool exclusive = false) {
  // `symlink_status` does not follow links, so a link whose target is missing counts as existing
  // too.
  if (exclusive && fs::exists(fs::symlink_status(path))) stop(path.string() + " exists already (-f overwrites it)");
  // The temporary file sits beside its target because `rename` replaces a file in one step only
  // within one file system.
  const fs::path temporary = path.string() + ".tmp-trelmark-release";
  // `O_NOFOLLOW` makes the open fail if the temporary name is a symbolic link, so nothing is
  // written through it to another place.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  // An older temporary file keeps its permissions through O_TRUNC: set them before anything is written.
  if (fd < 0 || ::fchmod(fd, mode) != 0) {
    // Either call may have failed; there is a descriptor to close only if it was `fchmod`.
    if (fd >= 0) ::close(fd);
    stop("Cannot write " + path.string() + ": " + std::strerror(errno));
  }
  // `write` may take fewer bytes than offered, so `done` counts what has gone out and the loop
  // offers the rest.
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // A signal interrupted the call before any byte was written: try again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure as well; otherwise the loop could spin without progress.
    if (n <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      stop("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. The close is checked too, since some file systems report write errors only
  // there.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    stop("Cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

// One line of standard input; from a terminal, without echo and after a prompt on standard error.
std::string read_secret_line(const char* prompt) {
  // Piped input has no echo to turn off, so the terminal settings are touched only for a real
  // terminal.
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    // Only the copy is changed; `saved` brings the old settings back after the read, whether or
    // not a line came.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::cerr << "\n";
  }
  // This means the input ended before any character. An empty line passes here, and so does a last
  // line without a line end.
  if (!read) stop("No password given");
  // Piped text with CRLF line ends would otherwise leave a carriage return in the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Typing is not shown, so the second entry catches a slip that would leave the key locked under an
// unknown password.
std::string new_password() {
  std::string password = read_secret_line("Password: ");
  if (password.empty()) stop("An empty password protects nothing; use -W for a key without a password");
  if (read_secret_line("Password (one more time): ") != password) stop("The passwords do not match");
  return password;
}

// The prompt is passed as a callback, so a key stored without a password loads without a question.
KeyPair load_secret_key(const fs::path& path) {
  const std::string text = read_file(path);
  return must(read_secret_key_file(text, [] { return Result<std::string>(read_secret_line("Password: ")); }),
              path.string());
}

// Leading lower-case "v"s are dropped, as the updater drops them from the manifest.
SemVer version_of(const std::string& text) {
  // "v0.2.0" is parsed as "0.2.0", while an error message quotes the text as it was given.
  std::string_view bare = text;
  while (bare.starts_with('v')) bare.remove_prefix(1);
  return must(SemVer::parse(bare), "version \"" + text + "\"");
}

// Without either option the result is empty, which is different from notes with no text in them.
std::optional<std::string> notes_of(const Arguments& args) {
  if (args.has("--notes") && args.has("--notes-file")) stop("Give --notes or --notes-file, not both");
  if (auto file = args.get("--notes-file")) return read_file(*file);
  return args.get("--notes");
}

// Leaving out `--pub-date` means the same as "now".
std::optional<DateTime> pub_date_of(const Arguments& args) {
  auto text = args.get("--pub-date").value_or("now");
  if (text == "now") return now_utc();
  return must(rfc3339::parse(text), "--pub-date");
}

int keygen(const Arguments& args) {
  args.allow_only({"-p", "-s", "-W", "-f"});
  const fs::path public_path = args.need("-p");
  const fs::path secret_path = args.need("-s");
  const bool overwrite = args.has("-f");
  // Checked here, before the password questions, because the public file is written last and
  // without `exclusive`. The secret file's own check is in `write_file`.
  if (!overwrite && fs::exists(fs::symlink_status(public_path)))
    stop(public_path.string() + " exists already (-f overwrites it)");
  std::optional<std::string> password;
  if (!args.has("-W")) password = new_password();
  const KeyPair keys = must(generate_key_pair());
  const std::string secret = must(secret_key_file(keys, password));
  // A plain `memset` on a string that is not read again could be optimised away; `sodium_memzero`
  // is not.
  if (password) sodium_memzero(password->data(), password->size());
  // The secret file goes first: if it cannot be written, an existing public file stays as it was.
  write_file(secret_path, secret, 0600, !overwrite);
  write_file(public_path, public_key_file(keys.public_part()), 0644);
  std::cout << "Key " << key_id_text(keys.key_id) << ": public key in " << public_path.string() << ", secret key in "
            << secret_path.string() << (password ? " (encrypted)" : " (NOT encrypted)") << "\n"
            << "The application's update key (src/config/update-pubkey.b64) is: "
            << base64::encode(public_key_file(keys.public_part())) << "\n";
  return 0;
}

int sign(const Arguments& args) {
  args.allow_only({"-s", "-x", "-t", "-c"});
  const fs::path file = args.operand("file to sign");
  const KeyPair keys = load_secret_key(args.need("-s"));
  const std::string data = read_file(file);
  // Only the last part of the path enters the comment: "out/a.tar.gz" is recorded as "a.tar.gz".
  const std::string trusted = args.get("-t").value_or(default_trusted_comment(file.filename().string()));
  // Two calls, so that without `-c` the default comment declared with `sign_prehashed` applies and
  // is not repeated here.
  const std::string signature =
      args.has("-c") ? must(sign_prehashed(data, keys, trusted, *args.get("-c"))) : must(sign_prehashed(data, keys, trusted));
  const fs::path out = args.get("-x").value_or(file.string() + ".minisig");
  write_file(out, signature);
  std::cout << "Signed " << file.string() << " into " << out.string() << "\n";
  return 0;
}

int pack(const Arguments& args) {
  args.allow_only({"-o"});
  const fs::path bundle = args.operand("bundle folder");
  const fs::path out = args.need("-o");
  write_file(out, must(pack_bundle(bundle)));
  std::cout << "Packed " << bundle.string() << " into " << out.string() << "\n";
  return 0;
}

int manifest(const Arguments& args) {
  args.allow_only({"--version", "--platform", "--notes", "--notes-file", "--pub-date", "-o"});
  ManifestContent content{.version = version_of(args.need("--version")),
                          .notes = notes_of(args),
                          .pub_date = pub_date_of(args),
                          .platforms = {}};
  // Splits at the first "=" and the last ",", so the URL may contain both characters. In
  // "app=u,s.minisig" they stand at 3 and 5: the key is "app", the URL is the one character from
  // 4, and the file name starts at 6.
  for (const std::string& platform : args.all("--platform")) {
    const auto equals = platform.find('=');
    const auto comma = platform.rfind(',');
    if (equals == std::string::npos || comma == std::string::npos || comma < equals)
      stop("--platform takes KEY=URL,SIGNATURE_FILE: " + platform);
    const std::string signature = read_file(platform.substr(comma + 1));
    // The manifest carries the whole signature file, comment lines included, as one base64 text.
    content.platforms[platform.substr(0, equals)] = {platform.substr(equals + 1, comma - equals - 1),
                                                     base64::encode(signature)};
  }
  const fs::path out = args.need("-o");
  write_file(out, must(write_manifest(content)));
  std::cout << "Wrote " << out.string() << "\n";
  return 0;
}

// Shared by `verify` and `publish`; `what` is the subject of the message, and the failed step's
// text follows it.
VerifiedRelease check_release(const VerifyRequest& request, std::string_view what) {
  auto verified = verify_release(request);
  if (!verified) stop(std::string(what) + " would be refused by the application: " + verified.error().text);
  return *verified;
}

int verify(const Arguments& args) {
  args.allow_only({"-m", "-a", "-p", "--target", "--bundle-type"});
  // A target overrides the bundle kind, so giving both would leave one without effect.
  if (args.has("--target") && args.has("--bundle-type")) stop("Give --target or --bundle-type, not both");
  VerifyRequest request{.manifest_json = read_file(args.need("-m")),
                        .archive = read_file(args.need("-a")),
                        .public_key = read_file(args.need("-p")),
                        .target = args.get("--target"),
                        .bundle_kind = args.get("--bundle-type").value_or("app")};
  const auto release = check_release(request, "The release");
  std::cout << "OK: version " << release.version << ", " << release.url << ", starts "
            << release.executable.string() << "\n";
  return 0;
}

// Everything that can be refused is settled first: key pair, archive, signature, manifest and a
// trial run of the updater's checks. Only then is the folder made and written to.
int publish(const Arguments& args) {
  args.allow_only({"-s", "--version", "--base-url", "-o", "--platform", "--public-key", "--notes", "--notes-file",
                   "--pub-date"});
  const fs::path bundle = args.operand("bundle folder");
  const SemVer version = version_of(args.need("--version"));
  const fs::path folder = args.need("-o");
  std::string base_text = args.need("--base-url");
  // Resolving a relative name replaces whatever follows the base's last slash. Without this, a
  // base path of "/releases" would lose "releases" from the archive's URL.
  if (!base_text.ends_with('/')) base_text += '/';
  const auto base = must(url::Url::parse(base_text), "--base-url");
  if (base.scheme() != "https" && base.scheme() != "http") stop("--base-url must be an http(s) URL");
  std::vector<std::string> platforms = args.all("--platform");
  if (platforms.empty()) platforms.push_back("darwin-x86_64-app");

  const KeyPair keys = load_secret_key(args.need("-s"));
  std::string public_key = public_key_file(keys.public_part());
  if (auto given = args.get("--public-key")) {
    const std::string text = read_file(*given);
    const auto key = must(read_public_key_file(text), *given);
    // Both id and key must match. A signature made with another key would pass the packing and
    // signing steps and be refused only on checking.
    if (key.key_id != keys.key_id || key.key != keys.public_key)
      stop("The secret key is not the pair of " + *given + ": the application would refuse this release");
    // From here on the file's own text is used, so the check below runs with the key file as
    // given, not with one rebuilt from the secret key.
    public_key = text;
  }

  // "dist/Trelmark.app/" has an empty last part because of its closing slash; the parent path then
  // gives "Trelmark.app".
  std::string stem = bundle.lexically_normal().filename().string();
  if (stem.empty()) stem = bundle.lexically_normal().parent_path().filename().string();
  if (stem.ends_with(".app")) stem.resize(stem.size() - 4);
  // A bundle folder named after its version ("Trelmark-0.2.0.app") does not get it twice.
  if (const std::string suffix = "-" + version.to_string(); stem.size() > suffix.size() && stem.ends_with(suffix))
    stem.resize(stem.size() - suffix.size());
  // For version 0.2.0, both "Trelmark.app" and "Trelmark-0.2.0.app" give "Trelmark-0.2.0.tar.gz".
  const std::string archive_name = stem + "-" + version.to_string() + ".tar.gz";
  const std::string archive = must(pack_bundle(bundle));
  // The trusted comment names the archive as it will be stored, not the bundle folder.
  const std::string signature = must(sign_prehashed(archive, keys, default_trusted_comment(archive_name)));
  const std::string url = must(url::Url::parse(archive_name, &base)).href();

  ManifestContent content{.version = version, .notes = notes_of(args), .pub_date = pub_date_of(args), .platforms = {}};
  // The platform keys share one archive, so they get the same URL and signature.
  for (const auto& key : platforms) content.platforms[key] = {url, base64::encode(signature)};
  const std::string manifest_json = must(write_manifest(content));
  // Each key is looked up as an explicit target, so one entry the updater cannot use stops the
  // whole release.
  for (const auto& key : platforms) {
    check_release({.manifest_json = manifest_json, .archive = archive, .public_key = public_key, .target = key},
                  "This release");
  }

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) stop("Cannot make " + folder.string() + ": " + error.message());
  // The manifest is what points to the archive, so it goes last: a failure before it leaves an
  // earlier latest.json in place, and no new one names a file that is not there yet.
  write_file(folder / archive_name, archive);
  write_file(folder / (archive_name + ".minisig"), signature);
  write_file(folder / "latest.json", manifest_json);
  std::cout << "Published " << version.to_string() << " into " << folder.string() << ": " << archive_name
            << ", its signature and latest.json (" << url << ")\n";
  return 0;
}

int mark(const Arguments& args) {
  // An empty list refuses every option; the command takes operands only, the executable first and
  // the kind second.
  args.allow_only({});
  if (args.operands().size() != 2) stop("Expected an executable and a bundle type");
  must(mark_bundle_type(args.operands()[0], args.operands()[1]));
  return 0;
}

}  // namespace

// Exit status: 0 for success or requested help, 1 for a failed command, 2 for a missing or unknown
// command.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  // `Arguments` is built inside the `try`, because its constructor can stop as well.
  try {
    // Only `keygen` has options without a value; the other commands pass an empty flag list.
    if (command == "keygen") return keygen(Arguments(args, {"-W", "-f"}));
    if (command == "sign") return sign(Arguments(args, {}));
    if (command == "pack") return pack(Arguments(args, {}));
    if (command == "manifest") return manifest(Arguments(args, {}));
    if (command == "verify") return verify(Arguments(args, {}));
    if (command == "publish") return publish(Arguments(args, {}));
    if (command == "mark-bundle-type") return mark(Arguments(args, {}));
    std::cerr << "trelmark-release: unknown command " << command << "\n\n" << kUsage;
    return 2;
  } catch (const Failure& failure) {
    std::cerr << "trelmark-release: " << failure.text << "\n";
    return 1;
  }
}
