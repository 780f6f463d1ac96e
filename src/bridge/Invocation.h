// One dispatched page call as a command set sees it: its arguments, its caller, and its one answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/JsonDecoding.h"
#include "bridge/ApplicationHandle.h"
#include "bridge/Invoke.h"

namespace trelmark::bridge {

// Sends the call's answer back to the page; called at most once, from any thread.
using Responder = std::move_only_function<void(InvokeResponse)>;

class Invocation {
 public:
  Invocation(ApplicationHandle app, InvokeRequest request, std::string webview_label, std::string command,
             Responder responder);
  // One call, one answer: an invocation moves (into a task, say) but is never copied. One that goes away
  // unanswered (a command that forgot, a task dropped) answers with an error, so the page never waits forever.
  Invocation(Invocation&& other) noexcept;
  Invocation& operator=(Invocation&& other) noexcept;
  ~Invocation();
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  const ApplicationHandle& app() const { return app_; }
  const InvokeRequest& request() const { return request_; }
  // The command's name within its set ("notify" for "plugin:notification|notify").
  const std::string& command() const { return command_; }
  const std::string& webview_label() const { return webview_label_; }
  // The window holding the calling web view (each window holds one web view of the same label).
  const std::string& window_label() const { return webview_label_; }

  // A required named argument; the failure is the page's error text.
  template <typename T>
  Result<T> arg(std::string_view key) const {
    auto value = raw_arg(key);
    if (!value) return std::unexpected(value.error());
    auto decoded = decode<T>(**value);
    if (!decoded) return argument_error(key, decoded.error().text);
    return decoded;
  }

  // An optional named argument: absent or null is none.
  template <typename T>
  Result<std::optional<T>> optional_arg(std::string_view key) const {
    const Json* value = find_arg(key);
    if (!value || value->is_null()) return std::optional<T>();
    auto decoded = decode<T>(*value);
    if (!decoded) return argument_error(key, decoded.error().text);
    return std::optional<T>(std::move(*decoded));
  }

  void resolve(const Json& value) { respond(InvokeResponse::success(ResponseBody::json(value))); }
  void resolve_raw(std::string bytes) { respond(InvokeResponse::success(ResponseBody::raw(std::move(bytes)))); }
  void resolve_body(ResponseBody body) { respond(InvokeResponse::success(std::move(body))); }
  void reject(const std::string& message) { respond(InvokeResponse::failure(message)); }
  // Resolves with the value, or rejects with the error's text.
  void settle(const Result<Json>& result) { result ? resolve(*result) : reject(result.error().text); }
  void respond(InvokeResponse response);

 private:
  // The argument's JSON value; an error when it is absent.
  Result<const Json*> raw_arg(std::string_view key) const;
  // The argument's JSON value, or null when it is absent or the body is raw bytes.
  const Json* find_arg(std::string_view key) const;
  std::unexpected<Error> argument_error(std::string_view key, const std::string& decoder_message) const;
  void answer_if_unanswered() noexcept;

  ApplicationHandle app_;
  InvokeRequest request_;
  std::string webview_label_;
  std::string command_;
  Responder responder_;
};

}  // namespace trelmark::bridge
