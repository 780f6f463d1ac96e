// Programs started fully detached, as real processes: own session, null streams, nothing inherited, no shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "services/DetachedSpawn.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace trelmark::services {
namespace {

using namespace std::chrono_literals;

// The probe's record, once it has written it.
std::string wait_for_record(const std::filesystem::path& record) {
  // The wait is bounded at 20 seconds and measured on the steady clock, so a change of the
  // system's time can neither cut it short nor stretch it.
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    if (std::filesystem::exists(record)) {
      auto text = test_support::read_file(record);
      // The file can exist while the probe is still writing it. Only the closing "end" line shows
      // that the record is whole, so a partial text is read again 10 ms later.
      if (text.ends_with("end\n")) return text;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Returned as ordinary text, so a timeout shows up as a failed comparison in the caller.
  return "no record";
}

TEST(DetachedSpawn, ProgramRunsInItsOwnSessionWithNullStreamsAndNothingInherited) {
  test_support::TempDir dir;
  const auto record = dir / "record";
  // The probe learns where to write from its environment, so this has to be set before the spawn.
  setenv("RECORD_FILE", record.c_str(), 1);
  // A descriptor this process would hand on to any child that does not close what it inherits.
  int leaked = open("/dev/zero", O_RDONLY);
  // The descriptor is opened without O_CLOEXEC, so it would survive an exec. The bare "inherited"
  // line expected below shows that it did not reach the probe.
  ASSERT_GE(leaked, 0);
  auto started = spawn_detached({DETACHED_PROBE, "https://a.example/?q=1&r=2", "it's $HOME; `id`"});
  // Closed only after the spawn, since it must be open at the moment the program is started.
  close(leaked);
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(wait_for_record(record),
            "name detached_probe\n"
            "session-leader yes\n"
            "fd0 /dev/null\n"
            "fd1 /dev/null\n"
            "fd2 /dev/null\n"
            "inherited\n"
            "arg https://a.example/?q=1&r=2\n"
            "arg it's $HOME; `id`\n"
            "end\n");
}

TEST(DetachedSpawn, ProgramIsFoundOnPath) {
  test_support::TempDir dir;
  std::filesystem::copy_file(DETACHED_PROBE, dir / "stub-opener");
  std::filesystem::permissions(dir / "stub-opener", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  // The scratch folder goes in front of the old value, so the stub is found first and the other
  // programs stay reachable.
  setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  setenv("RECORD_FILE", (dir / "record").c_str(), 1);
  EXPECT_EQ(resolve_program("stub-opener"), (dir / "stub-opener").string());
  auto started = spawn_detached({"stub-opener", "mailto:ada@example.org"});
  // PATH belongs to the whole process and a failed ASSERT leaves the test at once, so it is
  // restored before the first one.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_NE(wait_for_record(dir / "record").find("name stub-opener\nsession-leader yes\n"), std::string::npos);
  EXPECT_NE(test_support::read_file(dir / "record").find("arg mailto:ada@example.org\n"), std::string::npos);
}

// The program's end, whatever it is, reaches the handler from the thread that waits for it.
TEST(DetachedSpawn, TheProgramsEndReachesTheHandler) {
  const struct {
    std::string script;
    std::optional<int> code, signal;
  } cases[] = {
      {"exit 0", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"kill -TERM $$", std::nullopt, 15},
  };
  for (const auto& [script, code, signal] : cases) {
    SCOPED_TRACE(script);
    // Shared with the handler, which runs on another thread and may still need the promise after a
    // timeout has ended this test.
    auto ended = std::make_shared<std::promise<ProgramEnd>>();
    auto end = ended->get_future();
    auto started = spawn_detached({"/bin/sh", "-c", script},
                                  [ended](const ProgramEnd& seen) { ended->set_value(seen); });
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_EQ(end.wait_for(20s), std::future_status::ready);
    const ProgramEnd seen = end.get();
    // An end has either a code or a signal: "exit 3" gives code 3 and no signal, while the shell
    // that kills itself gives signal 15 and no code.
    EXPECT_EQ(seen.code, code);
    EXPECT_EQ(seen.signal, signal);
  }
}

TEST(DetachedSpawn, ProgramThatCannotStartFailsWithTheSystemsText) {
  test_support::TempDir dir;
  auto missing = spawn_detached({"trelmark-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");

  // Mode 0644 has no execute bit, so the file is found but cannot be run, which is a different
  // error from the missing program above.
  test_support::write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
  auto refused = spawn_detached({(dir / "not-executable").string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Permission denied");
}

}  // namespace
}  // namespace trelmark::services
