// One dispatched page call as a command set sees it: its arguments, its caller, and its one answer.
#include "bridge/Invocation.h"

namespace trelmark::bridge {

// Holds one page call and sees to it that its responder is used once. dispatch_call() builds the
// object and hands it to a command set, which reads arguments through arg() and optional_arg() and
// answers through respond() or one of its shorthands. A non-null responder_ means an answer is
// still owed: respond() clears it, a move passes it on, and the destructor or an assignment over
// the object rejects the call if it is still set.
Invocation::Invocation(ApplicationHandle app, InvokeRequest request, std::string webview_label, std::string command,
                       Responder responder)
    : app_(std::move(app)),
      request_(std::move(request)),
      webview_label_(std::move(webview_label)),
      command_(std::move(command)),
      responder_(std::move(responder)) {}

// The responder is exchanged for null because a moved-from std::move_only_function need not be
// empty, and the source's destructor would then try to answer as well.
Invocation::Invocation(Invocation&& other) noexcept
    : app_(std::move(other.app_)),
      request_(std::move(other.request_)),
      webview_label_(std::move(other.webview_label_)),
      command_(std::move(other.command_)),
      responder_(std::exchange(other.responder_, nullptr)) {}

Invocation& Invocation::operator=(Invocation&& other) noexcept {
  if (this != &other) {
    // The call held so far gets its answer before its command name and responder are overwritten.
    answer_if_unanswered();
    app_ = std::move(other.app_);
    request_ = std::move(other.request_);
    webview_label_ = std::move(other.webview_label_);
    command_ = std::move(other.command_);
    responder_ = std::exchange(other.responder_, nullptr);
  }
  return *this;
}

Invocation::~Invocation() { answer_if_unanswered(); }

void Invocation::answer_if_unanswered() noexcept {
  if (!responder_) return;
  try {
    reject("command " + command_ + " ended without an answer");
  } catch (...) {
    // Out of memory while answering: the page's promise stays open, the process goes on.
  }
}

void Invocation::respond(InvokeResponse response) {
  // Emptied before it is called, so a second answer, the destructor's included, does nothing.
  if (auto responder = std::exchange(responder_, nullptr)) responder(std::move(response));
}

// The result points into request_ and must not outlive it; arg() decodes it at once. A key that
// holds null counts as present here, unlike in optional_arg().
Result<const Json*> Invocation::raw_arg(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(request_.body)) {
    return fail("command " + command_ + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const Json& body = std::get<Json>(request_.body);
  if (body.is_object()) {
    auto it = body.find(key);
    if (it != body.end()) return &*it;
  }
  return fail("command " + command_ + " missing required key " + std::string(key));
}

std::unexpected<Error> Invocation::argument_error(std::string_view key, const std::string& decoder_message) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + decoder_message);
}

}  // namespace trelmark::bridge

namespace trelmark::bridge {

// Where raw_arg() fails on a bytes body or one that is not an object, this reports the argument as
// absent, so optional_arg() gives none rather than an error.
const Json* Invocation::find_arg(std::string_view key) const {
  const Json* body = std::get_if<Json>(&request_.body);
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

}  // namespace trelmark::bridge
