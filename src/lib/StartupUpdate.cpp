// The startup update task: check, download, verify, install and restart, silently, once per start.
#include "lib/StartupUpdate.h"

#include "platform/Platform.h"
#include "services/UpdaterSet.h"
#include "update/Check.h"
#include "update/DownloadAndInstall.h"
#include "update/UpdateClient.h"

namespace trelmark {
namespace {

// Every failure ends the task without a trace: the application keeps running the installed version.
void try_update(const ApplicationHandle& app) {
  auto context = app.state<update::UpdaterContext>();
  if (!context) return;
  auto client = update::make_update_client(*context);
  if (!client) return;
  auto found = update::check(*client);
  if (!found || !*found) return;
  auto ignore_chunk = [](std::size_t, std::optional<std::uint64_t>) {};
  auto ignore_finish = [] {};
  if (!update::download_and_install(**found, ignore_chunk, ignore_finish, services::main_thread_admin_runner(app))) {
    return;
  }
  app.restart_now();
}

}  // namespace

void start_update_work_after(const ApplicationHandle& app, std::chrono::milliseconds delay,
                             std::function<void(const ApplicationHandle&)> work) {
  // Held weakly while it waits: the timer belongs to the loop, which the application owns.
  // The pool's task holds the application only while the work runs: a task that let go of it after the loop's
  // owner had would end the application on a pool thread.
  (void)app.platform().loop().post_after(delay, [weak = app.weak(), work = std::move(work)] {
    if (auto running = weak.lock()) {
      running->spawn([weak, work] {
        if (auto live = weak.lock()) work(*live);
      });
    }
  });
}

void start_update_task(const ApplicationHandle& app) { start_update_work_after(app, kStartupUpdateDelay, try_update); }

}  // namespace trelmark
