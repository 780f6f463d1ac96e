// The baseline for the page bridge: a bare WebKitGTK program whose page calls it through a custom URI scheme
// ("bare://localhost/COMMAND", a POST whose body is the argument) and through a script-message handler named
// "bare" (a JSON text {id, cmd, payload}, answered by evaluating __bareAnswer(id, value) in the page), with the
// same three commands as the application's benchmark set (EchoSet.h). Nothing else: no keys, no access check,
// no callback registry. `bench_ipc_bare URL SERVER-CERT.pem`
// For the soak, the mechanisms the application's bridge uses besides: answers from a thread, a script-message
// handler "barereply" answered through the message's reply (the JSON text of the value), and channel streams
// (EchoSet.h: echo_pool, stream, and fetch for the bodies too large to evaluate, which the page fetches by id).
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "PageNames.h"

namespace {

using Json = nlohmann::json;

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((7 * k) & 0xFF);
  return bytes;
}

// Bytes as the message transport carries them: a JSON array of numbers.
std::string bytes_as_array(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() * 4 + 2);
  text += '[';
  char digits[4];
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k) text += ',';
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned char>(bytes[k])).ptr;
    text.append(digits, end);
  }
  text += ']';
  return text;
}

std::size_t byte_count(const Json& array) {
  std::string bytes;
  bytes.reserve(array.size());
  for (const Json& item : array) bytes += static_cast<char>(item.get<unsigned>());
  return bytes.size();
}

// The application's wire protocol: a request header it always sends, and the status header of its answers.
const std::string kCallbackHeader(trelmark::names::CALLBACK_HEADER);
const std::string kStatusHeader(trelmark::names::RESPONSE_STATUS_HEADER);

// With `protocol`, the response also carries what the application's wire protocol adds to each answer: its status
// header, exposed to the page.
void finish(WebKitURISchemeRequest* request, std::string body, const char* type, bool protocol = false) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  if (protocol) {
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", kStatusHeader.c_str());
    soup_message_headers_append(headers, kStatusHeader.c_str(), "ok");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The soak's commands (EchoSet.h). The view they evaluate channel messages in, and the pool that answers from
// threads.
WebKitWebView* soak_view = nullptr;
GThreadPool* soak_pool = nullptr;

// An answer: JSON text, or raw bytes.
using Answer = std::function<void(std::string body, bool raw)>;

void on_main(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void on_pool(std::function<void()> task) {
  g_thread_pool_push(soak_pool, new std::function<void()>(std::move(task)), nullptr);
}

void evaluate(std::string script) {
  on_main([script = std::move(script)] {
    webkit_web_view_evaluate_javascript(soak_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

// Bodies of channel messages too large to evaluate, until the page fetches them.
std::mutex queue_mutex;
std::map<unsigned, std::pair<std::string, bool>> queue;
unsigned next_data_id = 0;

// Message n of a stream, as the application's bench set makes it: JSON text (a string "<n>:xxx…") or raw bytes,
// sizes just under, at and over the application's limits of direct evaluation (8192 bytes of JSON, 1024 raw).
std::pair<std::string, bool> stream_message(std::uint64_t n) {
  static constexpr std::pair<bool, std::size_t> kCycle[] = {{false, 100}, {false, 8190}, {false, 8191}, {false, 8192},
                                                            {false, 8193}, {true, 10},    {true, 1022},  {true, 1023},
                                                            {true, 1024},  {true, 1025}};
  auto [raw, size] = kCycle[n % 10];
  if (!raw) {
    std::string text = "\"" + std::to_string(n) + ":";
    text.resize(size - 1, 'x');
    return {text + '"', false};
  }
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k < 4 ? (n >> (8 * k)) & 0xFF : (n + k) & 0xFF);
  return {bytes, true};
}

void stream(unsigned channel, std::uint64_t first, std::uint64_t count) {
  const std::string head = "__bareChannel(" + std::to_string(channel) + ", ";
  for (std::uint64_t k = 0; k < count; ++k) {
    auto [body, raw] = stream_message(first + k);
    const std::string index = std::to_string(k);
    if (!raw && body.size() < 8192) {
      evaluate(head + "{ message: " + body + ", index: " + index + " })");
    } else if (raw && body.size() < 1024) {
      evaluate(head + "{ message: new Uint8Array(" + bytes_as_array(body) + ").buffer, index: " + index + " })");
    } else {
      unsigned id;
      {
        std::lock_guard lock(queue_mutex);
        id = next_data_id++;
        queue.emplace(id, std::pair{std::move(body), raw});
      }
      evaluate("__bareFetch(" + std::to_string(channel) + ", " + std::to_string(id) + ", " + index + ")");
    }
  }
  evaluate(head + "{ end: true, index: " + std::to_string(count) + " })");
}

// The soak's commands; false for another command.
bool soak_command(const std::string& command, const Json& payload, Answer answer) {
  if (command == "echo") {
    answer(payload.dump(), false);
  } else if (command == "echo_pool") {
    on_pool([payload, answer] { answer(payload.dump(), false); });
  } else if (command == "stream") {
    on_pool([payload, answer] {
      const auto count = payload["count"].get<std::uint64_t>();
      stream(payload["channel"].get<unsigned>(), payload["first"].get<std::uint64_t>(), count);
      answer(std::to_string(count), false);
    });
  } else if (command == "fetch") {
    std::pair<std::string, bool> data{"null", false};
    {
      std::lock_guard lock(queue_mutex);
      if (auto node = queue.extract(payload["id"].get<unsigned>())) data = std::move(node.mapped());
    }
    answer(std::move(data.first), data.second);
  } else {
    return false;
  }
  return true;
}

// A message to "barereply": the JSON text {cmd, payload}, answered through the message's reply with the JSON text
// of the value (raw bytes as an array of numbers).
gboolean on_reply_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  Json message = Json::parse(text);
  g_free(text);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto answer = [reply, context](std::string body, bool raw) {
    on_main([reply, context, text = raw ? bytes_as_array(body) : std::move(body)] {
      JSCValue* answer_value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, answer_value);
      g_object_unref(answer_value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  if (!soak_command(message["cmd"].get<std::string>(), message["payload"], answer)) {
    answer("\"unknown command\"", false);
  }
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (method == "OPTIONS") return finish(request, "", "text/plain");
  std::string body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[64 * 1024];
    gssize n;
    while ((n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
      body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
  }
  const std::string command = webkit_uri_scheme_request_get_path(request) + 1;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  const bool json = type && std::string(type) == "application/json";
  const bool protocol = soup_message_headers_get_one(headers, kCallbackHeader.c_str());
  if (json && command != "echo" && command != "sink") {
    g_object_ref(request);
    Answer answer = [request, protocol](std::string data, bool raw) {
      on_main([request, data = std::move(data), raw, protocol]() mutable {
        finish(request, std::move(data), raw ? "application/octet-stream" : "application/json", protocol);
        g_object_unref(request);
      });
    };
    if (soak_command(command, Json::parse(body), answer)) return;
    g_object_unref(request);
  }
  if (command == "echo") {
    return finish(request, std::move(body), json ? "application/json" : "application/octet-stream", protocol);
  }
  if (command == "sink") {
    const std::size_t count = json ? byte_count(Json::parse(body)) : body.size();
    return finish(request, std::to_string(count), "application/json", protocol);
  }
  if (command == "source") {
    return finish(request, pattern_bytes(Json::parse(body)["size"].get<std::size_t>()), "application/octet-stream",
                  protocol);
  }
  finish(request, "\"unknown command\"", "application/json", protocol);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  Json message = Json::parse(text);
  g_free(text);
  const std::string command = message["cmd"].get<std::string>();
  std::string answer;
  if (command == "echo") {
    answer = message["payload"].dump();
  } else if (command == "sink") {
    answer = std::to_string(byte_count(message["payload"]));
  } else if (command == "source") {
    answer = bytes_as_array(pattern_bytes(message["payload"]["size"].get<std::size_t>()));
  } else {
    answer = "\"unknown command\"";
  }
  const std::string script = "__bareAnswer(" + std::to_string(message["id"].get<unsigned>()) + ", " + answer + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL SERVER-CERT.pem\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
  if (!certificate) {
    std::fprintf(stderr, "%s\n", error->message);
    return 2;
  }
  GUri* uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, nullptr);
  if (!uri || !g_uri_get_host(uri)) {
    std::fprintf(stderr, "not a URL: %s\n", argv[1]);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "barereply", nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), view);
  g_signal_connect(content, "script-message-with-reply-received::barereply", G_CALLBACK(on_reply_message), nullptr);
  soak_view = WEBKIT_WEB_VIEW(view);
  soak_pool = g_thread_pool_new(
      [](gpointer data, gpointer) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
      },
      nullptr, 4, FALSE, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
