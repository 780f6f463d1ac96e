// Runs the application's start sequence on the headless front-end and records what happened.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/LoopEvent.h"
#include "lib/Run.h"
#include "platform/headless/HeadlessPlatform.h"

namespace trelmark::testing {

using platform::headless::HeadlessPlatform;
using platform::headless::Journal;

std::string kind_name(const LoopEvent& event);

// A command set that records its initialisation (with its configuration entry) and the events its hook sees.
class RecordingSet final : public bridge::CommandSet {
 public:
  RecordingSet(std::string name, std::shared_ptr<Journal> journal, std::optional<std::string> init_error = {})
      : name_(std::move(name)), journal_(std::move(journal)), init_error_(std::move(init_error)) {}
  std::string_view name() const override { return name_; }
  Result<void> initialize(const ApplicationHandle&, const nlohmann::json& config) override {
    journal_->record("init " + name_ + " " + config.dump());
    if (init_error_) return fail(*init_error_);
    return {};
  }
  void on_event(const ApplicationHandle&, const LoopEvent& event) override {
    journal_->record("hook " + name_ + " " + kind_name(event));
    if (prevent_exit) {
      if (auto* request = std::get_if<loop::ExitRequested>(&event.kind)) {
        journal_->record("exit requested " + (request->code ? std::to_string(*request->code) : "none"));
        request->prevent();
        prevent_exit = false;
      }
    }
  }
  bool prevent_exit = false;

 private:
  std::string name_;
  std::shared_ptr<Journal> journal_;
  std::optional<std::string> init_error_;
};

class ShellTest : public ::testing::Test {
 public:
  ShellTest();

  // Runs the start sequence and the loop; returns the exit status.
  int run();
  // What the front-end was asked, and what the recording sets saw, in order.
  std::vector<std::string> lines() const { return journal->lines(); }
  // Index of the first line equal to `line`, or -1.
  long position(const std::string& line) const;
  bool saw(const std::string& line) const { return position(line) >= 0; }

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  StartOptions options;
  // Applied to the front-end before the start sequence uses it.
  std::function<void(HeadlessPlatform&)> configure = [](HeadlessPlatform&) {};
  // Steps run in the loop after `ready`, in order (deliver events, inspect windows, quit).
  std::vector<std::function<void(HeadlessPlatform&, platform::EventSink&)>> steps;
  std::string captured_stderr;
  // Off for tests that capture standard error themselves (death tests): the test framework allows one capture.
  bool capture_stderr = true;
};

}  // namespace trelmark::testing
