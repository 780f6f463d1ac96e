// The web view of a window, and what a web view is prepared with: scripts, URL-scheme handlers, the message handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/Geometry.h"

namespace trelmark::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// One request on a custom URL scheme, as the web view hands it over (on the main thread).
struct SchemeRequest {
  std::string method;
  std::string uri;
  HttpHeaders headers;
  std::string body;  // raw bytes
  std::optional<std::string> body_error = std::nullopt;  // why the body could not be read whole; `body` is partial
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  HttpHeaders headers;  // besides Content-Type
  std::string body;     // raw bytes
};

// Answers one scheme request. Call send() at most once, on the main thread. Dropping a reply without
// sending leaves the page's request unanswered.
class SchemeReply {
 public:
  virtual ~SchemeReply() = default;
  virtual void send(SchemeResponse response) = 0;
};

// Answers one text posted to the message handler: with a text that the posting script receives, or with nothing
// (the script then hands nothing on). Call send() at most once, on the main thread. A reply dropped unanswered
// answers with nothing, so the posting script never keeps waiting for it.
class MessageReply {
 public:
  virtual ~MessageReply() = default;
  virtual void send(std::string text) = 0;
};

// Why a load of the main frame failed, as far as the user is concerned.
enum class LoadFailureKind {
  NoNetwork,    // the name did not resolve, or there is no route: most likely the machine is offline
  Unreachable,  // refused, reset, timed out, or any other transport failure
  ServerError,  // the server answered the document with a 5xx status
  Tls,          // the connection's certificate or handshake failed its checks; never bypassed
};

struct LoadFailure {
  LoadFailureKind kind = LoadFailureKind::Unreachable;
  std::string url;     // the address that was being loaded
  std::string detail;  // the engine's or the server's own words, for the small print
};

// What happened to a load of the main frame. Loads of a page shown by show_error_page() are not reported.
struct LoadEvent {
  enum class Stage { Started, Finished, Failed } stage;
  std::string url;  // Finished: the page's address; Failed: the address that failed; Started: may be empty
  LoadFailure failure{};  // Failed only
};

class WebView;
using SchemeHandler = std::function<void(WebView&, SchemeRequest, std::unique_ptr<SchemeReply>)>;

struct WebViewOptions {
  std::string label;
  std::string url;
  // Injected at document start into the top frame of every page load, in the page's own script world, in order.
  std::vector<std::string> init_scripts;
  // Injected at document start into the top frame only, in a script world of its own; only this world can post
  // to the message handler, so sub-frames and other worlds cannot reach it.
  std::string bridge_world_script;
  std::map<std::string, SchemeHandler> schemes;
  // A text posted to the message handler, with the URL of the document that posted it (as that document's own
  // script world sees it: the page cannot change it, and a navigation that has only started does not either), and
  // the reply that goes back to the posting script; null where the engine offers no replies (then answers go by
  // evaluating script in the page). Both texts are read before the call returns; a large message is not copied.
  std::function<void(WebView&, std::string_view document_url, std::string_view message,
                     std::unique_ptr<MessageReply> reply)>
      on_message;
  // The process that ran the page ended (it crashed, or was killed): the page and its scripts are gone, and the
  // view shows nothing until it loads again.
  std::function<void(WebView&)> on_page_gone;
  // Loads of the main frame: started, finished, or failed in a way that the application should answer with a
  // page of its own (a load that was cancelled or replaced by another is not a failure). When set, the web
  // view shows nothing of its own for such a failure.
  std::function<void(WebView&, const LoadEvent&)> on_load;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  // The main frame's current URL. It may already name a page that is still loading, so it never stands for the
  // URL of a document that calls the bridge.
  virtual std::string url() const = 0;
  // Evaluates script in the page's main world; main thread only.
  virtual Result<void> evaluate_script(const std::string& script) = 0;
  // Where the web view sits within its window, in physical pixels.
  virtual Rect bounds() const = 0;
  // 1 is the page's own size.
  virtual Result<void> set_zoom(double factor) = 0;
  // Opens the desktop's print dialog for the page.
  virtual Result<void> print() = 0;
  // Forgets cookies, storage and caches of every site.
  virtual Result<void> clear_browsing_data() = 0;
  // Loads the current address again (in a new web process when the last one has ended).
  virtual Result<void> reload() = 0;
  // Loads `url` in the main frame.
  virtual void load(const std::string& url) = 0;
  // Shows `html` in place of the page at `failed_url`, which could not be loaded. The web view keeps
  // `failed_url` as its address, so that a reload tries it again; the document itself is "about:blank", with an
  // opaque origin of its own, and carries no history entry.
  virtual void show_error_page(const std::string& html, const std::string& failed_url) = 0;
};

}  // namespace trelmark::platform
