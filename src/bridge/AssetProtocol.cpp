// The local asset scheme: serves the embedded files, falling back to the placeholder page for every path.
#include "bridge/AssetProtocol.h"

#include <array>

#include "bridge/AccessOrigin.h"
#include "url/PercentEncoding.h"
#include "url/Url.h"

namespace trelmark::bridge {
namespace {

// Turns a request URI into an embedded file: serve_asset() reduces the URI to a decoded path,
// tries up to four file names for it and answers with the first that exists, typed by mime_type().
// The type comes from the name's ending, compared case-sensitively, then from an HTML opening in
// the bytes, and is otherwise application/octet-stream. The origin that asset_allowed_origin()
// derives from a window's URL is what serve_asset() expects for its access header.
std::string mime_type(std::string_view path, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kByExtension{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : kByExtension) {
    if (path.ends_with(extension)) return std::string(type);
  }
  if (bytes.starts_with("<!doctype html") || bytes.starts_with("<!DOCTYPE html") || bytes.starts_with("<html")) {
    return "text/html";
  }
  return "application/octet-stream";
}

}  // namespace

std::string asset_allowed_origin(const std::string& window_url) {
  auto url = url::Url::parse(window_url);
  // Text that does not parse, data: URLs and URLs without a host have no origin to name, hence the
  // literal null.
  if (!url || url->scheme() == "data" || url->hostname().empty()) return "null";
  return url->scheme() + "://" + url->host();
}

platform::SchemeResponse serve_asset(const config::EmbeddedFiles& assets, const std::string& allowed_origin,
                                     const std::string& uri) {
  std::string_view text = uri;
  // Cut before decoding, so an encoded %3F or %23 stays part of the file name.
  text = text.substr(0, text.find_first_of("?#"));
  const std::string& origin = local_asset_origin();
  // A URI that is just the origin, or does not start with it, gives an empty path and so
  // index.html.
  std::string_view path = text.starts_with(origin) && text.size() > origin.size() ? text.substr(origin.size())
                                                                                   : std::string_view();
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = url::percent_decode_utf8_lossy(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.starts_with('/')) {
    decoded.erase(0, 1);
  }

  platform::SchemeResponse response;
  response.headers.push_back({"Access-Control-Allow-Origin", allowed_origin});
  // A path of "/docs/" has become "docs" here, and docs, docs.html, docs/index.html and index.html
  // are tried in turn. The 404 below is reached only when index.html is missing too.
  for (const std::string& candidate :
       {decoded, decoded + ".html", decoded + "/index.html", std::string("index.html")}) {
    if (auto bytes = assets.get("/" + candidate)) {
      // Typed by the name that was found, not the one requested: "docs" served from
      // docs/index.html is text/html.
      response.content_type = mime_type(candidate, *bytes);
      response.body = std::move(*bytes);
      return response;
    }
  }
  response.status = 404;
  return response;
}

}  // namespace trelmark::bridge
