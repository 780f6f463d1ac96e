// Restarts: which program starts again (a bundle's CFBundleExecutable or the running file), and real processes
// restarting with the same arguments while the old one ends with status 0.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lib/Restart.h"
#include "support/Files.h"
#include "support/TempDir.h"

// Tests restarting in two layers. The first calls restart_program() on folder trees made for the
// purpose and compares the path it picks. The second spawns a copied driver program, waits for it
// to end, and then polls a record file, because the program it started may still be running at
// that point. The marker file links the two runs: it is missing at first, the driver writes it
// before restarting, and its presence tells a second run to record its arguments and stop.
extern char** environ;

namespace trelmark::testing {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The name goes in without XML escaping, so callers must pass one free of characters such as an
// ampersand or an angle bracket.
std::string xml_plist(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "<key>CFBundleIdentifier</key><string>in.trelmark.app</string>\n"
         "<key>CFBundleExecutable</key><string>" + executable + "</string>\n</dict>\n</plist>\n";
}

// The dictionary owns the string node once it is set, so one plist_free releases both. The name is
// passed as a C string and would be cut at a NUL, which is why that case below is spelled out in
// hex.
std::string binary_plist(const std::string& executable) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(executable.c_str()));
  char* data = nullptr;
  uint32_t size = 0;
  plist_to_bin(dict, &data, &size);
  // The output is binary and may contain zero bytes, so the copy goes by size, and it is made
  // before the buffer is freed.
  std::string bytes(data, size);
  std::free(data);
  plist_free(dict);
  return bytes;
}

// Reads two digits per byte, so "2a" becomes one byte of value 42. A single digit left at the end
// is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(RestartProgram, TakesTheBundlesNamedExecutableFromItsMacOSFolder) {
  TempDir dir;
  auto macos = dir.path() / "X.app" / "Contents" / "MacOS";
  struct Case {
    const char* name;
    std::string plist;  // empty: no Info.plist
    fs::path expected;
  } cases[] = {
      {"xml plist", xml_plist("Renamed"), macos / "Renamed"},
      {"binary plist", binary_plist("Renamed"), macos / "Renamed"},
      {"no plist", "", macos / "old"},
      {"no such key", "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>X</string></dict></plist>",
       macos / "old"},
      {"not a property list", "garbage", macos / "old"},
      {"a name leaving the folder", xml_plist("../../../evil"), macos / "old"},
      // A binary property list whose name holds a NUL ("Renamed\0x"), read as far as the NUL: the reader used to
      // stop the process.
      {"a name with a NUL",
       from_hex("62706c6973743030d101025f1012434642756e646c6545786563757461626c655952656e616d65640078080b2000000000"
                "0000010100000000000000030000000000000000000000000000002a"),
       macos / "Renamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, or the case without a plist would still find the binary
    // one. Removing a file that is not there is no error.
    fs::remove(dir.path() / "X.app" / "Contents" / "Info.plist");
    if (!c.plist.empty()) write_file(dir.path() / "X.app" / "Contents" / "Info.plist", c.plist);
    // Neither "old" nor "Renamed" is ever created, so the choice has to follow from the path and
    // the plist alone.
    EXPECT_EQ(restart_program(macos / "old"), c.expected);
  }
}

TEST(RestartProgram, OutsideABundleIsTheExecutableItself) {
  TempDir dir;
  write_file(dir.path() / "Contents" / "Info.plist", xml_plist("other"));
  // Each path breaks the Contents/MacOS layout in one way, while a readable plist naming "other"
  // lies in Contents to expose a match that is too loose.
  for (fs::path executable : {dir.path() / "bin" / "app", dir.path() / "Contents" / "app",
                              dir.path() / "MacOS" / "app", dir.path() / "Other" / "MacOS" / "app"}) {
    EXPECT_EQ(restart_program(executable), executable);
  }
}

// Runs `program` with `arguments` and extra environment entries; returns its wait status.
int run(const fs::path& program, const std::vector<std::string>& arguments, const std::vector<std::string>& env) {
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own storage, so the list must be complete before they are
  // taken; growing it later could move the strings.
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  // The extra entries come before the inherited ones because getenv returns the first match, so
  // the test's values win over variables of the same name.
  std::vector<std::string> env_texts(env);
  for (char** e = environ; *e; ++e) env_texts.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // The -1 for a failed spawn does not pass the callers' WIFEXITED check.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string wait_for_record(const fs::path& file) {
  // At most 200 waits of 50 ms, about ten seconds; after that the empty result fails the caller's
  // comparison.
  for (int i = 0; i < 200; ++i) {
    if (std::string text = read_file(file); !text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void copy_program(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

// The blank and the empty last argument would be lost if the arguments were joined into one
// command line and split again.
const std::vector<std::string> kArguments = {"--flag", "two words", ""};

class RestartProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(RestartProcess, StartsTheBundlesNamedProgramWithTheSameArgumentsAndEndsWithZero) {
  TempDir dir;
  auto macos = dir.path() / "X.app" / "Contents" / "MacOS";
  copy_program(RESTART_DRIVER, macos / "driver");
  copy_program(ARGUMENT_RECORDER, macos / "recorder");
  // Names a program other than the one running, so a record that starts with "recorder" shows the
  // plist was followed.
  write_file(dir.path() / "X.app" / "Contents" / "Info.plist", xml_plist("recorder"));
  auto record = dir.path() / "record";
  int status = run(macos / "driver", kArguments,
                   {"RESTART_MODE=" + std::string(GetParam()), "RECORD_FILE=" + record.string(),
                    "MARKER_FILE=" + (dir.path() / "marker").string()});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wait_for_record(record), "recorder\n--flag\ntwo words\n");
}

TEST_P(RestartProcess, OutsideABundleStartsItselfAgain) {
  TempDir dir;
  copy_program(RESTART_DRIVER, dir.path() / "bin" / "driver");
  auto record = dir.path() / "record";
  int status = run(dir.path() / "bin" / "driver", kArguments,
                   {"RESTART_MODE=" + std::string(GetParam()), "RECORD_FILE=" + record.string(),
                    "MARKER_FILE=" + (dir.path() / "marker").string()});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The driver writes a line break before each argument, so the empty third one shows as the break
  // at the end.
  EXPECT_EQ(wait_for_record(record), "driver\n--flag\ntwo words\n");
}

INSTANTIATE_TEST_SUITE_P(FromEachPlace, RestartProcess, ::testing::Values("main", "worker", "request"));

}  // namespace
}  // namespace trelmark::testing
