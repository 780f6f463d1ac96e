// Bringing the main window back to the site after a failed load.
#include "lib/SiteRecovery.h"

#include "base/DiagnosticLog.h"
#include "lib/RetrySchedule.h"

namespace trelmark {

SiteRecovery::SiteRecovery(Hooks hooks, bool network_available)
    : hooks_(std::move(hooks)), network_available_(network_available) {}

void SiteRecovery::on_load(const platform::LoadEvent& event) {
  using Stage = platform::LoadEvent::Stage;
  ++generation_;
  switch (event.stage) {
    case Stage::Started:
      // Our attempt, the user's Retry, or a navigation of the page: whichever, it is the one that counts now.
      state_ = State::Loading;
      return;
    case Stage::Finished:
      state_ = State::Showing;
      failures_ = 0;
      return;
    case Stage::Failed:
      break;
  }
  platform::LoadFailure failure = event.failure;
  if (failure.url.empty()) failure.url = event.url;
  address_ = failure.url;
  // The system knows better than a failed name lookup whether the machine has a network at all.
  if (!network_available_ && failure.kind != platform::LoadFailureKind::Tls) {
    failure.kind = platform::LoadFailureKind::NoNetwork;
  }
  hooks_.show_page(failure);
  if (failure.kind == platform::LoadFailureKind::Tls) {
    // A certificate that fails its checks is not waited out: only the user tries again.
    state_ = State::Stopped;
    diag::debug("the main window stopped at a TLS failure of " + address_ + ": " + failure.detail);
    return;
  }
  state_ = State::Waiting;
  ++failures_;
  auto delay = retry_delay(failures_);
  diag::debug("the main window could not load " + address_ + " (" + failure.detail + "); next attempt in " +
              std::to_string(delay.count()) + " s");
  hooks_.schedule(delay, [this, generation = generation_] {
    if (generation == generation_) try_again("back-off timer");
  });
}

void SiteRecovery::on_network(bool available) {
  network_available_ = available;
  if (!available || state_ != State::Waiting) return;
  // A network that has just come back starts the back-off afresh.
  failures_ = 0;
  try_again("network back");
}

void SiteRecovery::on_reopen() {
  if (state_ == State::Waiting) try_again("reopened");
}

void SiteRecovery::try_again(const char* why) {
  ++generation_;
  state_ = State::Loading;
  diag::debug(std::string("the main window tries ") + address_ + " again (" + why + ")");
  hooks_.load(address_);
}

}  // namespace trelmark
