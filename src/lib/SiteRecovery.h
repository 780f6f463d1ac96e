// Bringing the main window back to the site after a failed load: our own page in its place, then new attempts
// on a back-off timer, when the network comes back and when the user reopens the application.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/WebView.h"

namespace trelmark {

class SiteRecovery {
 public:
  enum class State {
    Showing,   // the last load succeeded, or none has ended yet
    Loading,   // a load after a failure is under way
    Waiting,   // the offline page is shown and the next attempt is due
    Stopped,   // the TLS page is shown: nothing tries again but the user's Retry
  };

  struct Hooks {
    std::function<void(const platform::LoadFailure&)> show_page;  // our page for this failure
    std::function<void(const std::string& url)> load;             // try the address again
    // Runs the task once the delay has passed (on the same thread as everything here).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
  };

  explicit SiteRecovery(Hooks hooks, bool network_available = true);

  void on_load(const platform::LoadEvent& event);
  // The system reported a change of the network.
  void on_network(bool available);
  // The user reopened the application.
  void on_reopen();

  State state() const { return state_; }
  // Failed loads in a row since the last success or the network's return; they set the back-off.
  unsigned failures() const { return failures_; }
  const std::string& address() const { return address_; }

 private:
  void try_again(const char* why);

  Hooks hooks_;
  bool network_available_;
  State state_ = State::Showing;
  unsigned failures_ = 0;
  std::string address_;  // the address the user was loading when it failed
  // Bumped by every event that makes a pending timer stale; a timer runs only when it still matches.
  std::uint64_t generation_ = 0;
};

}  // namespace trelmark
