// The update check: request URL, endpoint loop with its outcomes, platform entry and version decision.
#include "update/Check.h"

#include <array>
#include <string>

#include "base/DiagnosticLog.h"
#include "base/JsonText.h"
#include "update/HttpClient.h"
#include "update/ReleaseManifest.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

using nlohmann::json;

// The search resumes behind the inserted text, so a value that contains `from` cannot loop
// forever. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Control bytes, DEL, "+" and non-ASCII bytes as %XX; so "1.0.0+build" becomes "1.0.0%2Bbuild".
std::string escape_version(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would miss
    // the range test. For '+', 0x2B, the two nibbles 2 and 11 give "2B".
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1F || byte >= 0x7F || c == '+') {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// What one endpoint's answer means for the loop.
struct Answer {
  // Failed and OtherStatus send the loop to the next endpoint, but only Failed leaves an error to
  // report. NoUpdate ends the check as a success without an offer.
  enum Kind { Failed, NoUpdate, Manifest, OtherStatus } kind;
  Error error;  // Failed
  json raw;     // Manifest
};

// Asks one endpoint. A failure of this function (unreadable or non-JSON body) ends the check.
Result<Answer> ask(Requester& requester, const url::Url& url) {
  std::string body;
  // 204 is a success status but has no body to parse, so it is kept out here and handled on its
  // own below. The same test serves the sink and the status check after the request.
  auto wanted = [](const ResponseHead& head) { return head.status >= 200 && head.status <= 299 && head.status != 204; };
  BodySink sink{.head = wanted,
                .piece = [&body](std::string_view piece) { body.append(piece); },
                .limit = kMaxManifestBytes};
  auto response = requester.http.get(url.href(), requester.headers, sink);
  // Two levels of failure: a request without a response becomes Failed, so another endpoint may
  // still answer. An accepted response whose body could not be read is returned as an error
  // further down and ends the whole check.
  if (!response) return Answer{Answer::Failed, response.error(), {}};
  if (response->head.status == 204) {
    diag::debug("update endpoint returned 204 No Content");
    return Answer{Answer::NoUpdate, {}, {}};
  }
  if (!wanted(response->head)) {
    diag::error("update endpoint did not respond with a successful status code: " +
                std::to_string(response->head.status));
    return Answer{Answer::OtherStatus, {}, {}};
  }
  if (!response->body) return std::unexpected(response->body.error());
  // Every failure of the reader (syntax, a number out of range, bytes that are not UTF-8) is the body's fault.
  try {
    json parsed = json::parse(body);
    // The level is tested first so that the manifest is not turned into text when nobody records
    // it.
    if (diag::enabled(diag::Level::Debug)) diag::debug("update response: " + to_json_text(parsed));
    return Answer{Answer::Manifest, {}, std::move(parsed)};
  } catch (const json::exception& error) {
    auto failure = update_failure(UpdateErrorKind::HttpClient, std::string("error decoding response body: ") + error.what());
    diag::error("failed to deserialize update response: " + failure.error().text);
    return failure;
  }
}

// The manifest as read, for the debug record.
std::string describe(const ReleaseManifest& manifest) {
  std::string text = "{ version: " + manifest.version.to_string();
  if (manifest.notes) text += ", notes: " + to_json_text(*manifest.notes);
  if (manifest.pub_date) text += ", pub_date: " + rfc3339::format(*manifest.pub_date);
  if (manifest.dynamic_entry) {
    text += ", url: " + manifest.dynamic_entry->url.href();
  } else {
    text += ", platforms: [";
    const char* separator = "";
    for (const auto& [key, entry] : manifest.platforms) {
      text += separator + key;
      separator = ", ";
    }
    text += "]";
  }
  return text + " }";
}

}  // namespace

// Fills the four placeholders in the endpoint's serialized URL. The result is only text; check()
// parses it again and rejects it if it is no longer a URL.
std::string request_url_text(const url::Url& endpoint, const SemVer& current_version,
                             const std::optional<std::string>& target) {
  std::string text = endpoint.href();
  // Only the version is escaped, as its build part may bring a '+', which many servers read as a
  // space in a query.
  const std::string version = escape_version(current_version.to_string());
  const std::string target_word = target ? *target : std::string(kOsWord);
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"current_version", version},
      {"target", target_word},
      {"arch", kArchWord},
      {"bundle_type", bundle_type()},
  }};
  // Serializing a URL percent-encodes braces in the path but can leave them as they are in the
  // query, so both spellings are replaced. In "/%7B%7Btarget%7D%7D?v={{current_version}}" this
  // loop fills the target and the next one the version.
  for (const auto& [name, value] : values) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : values) {
    replace_all(text, "{{" + std::string(name) + "}}", value);
  }
  return text;
}

// Strictly newer: an equal or older release gives false.
bool is_newer(const SemVer& current, const SemVer& release) { return compare(release, current) > 0; }

// Used as a client's comparator, this also offers older releases, so it permits a downgrade.
VersionComparator any_other_version() {
  return [](const SemVer& current, const ReleaseManifest& manifest) { return manifest.version != current; };
}

// Resolved before the version decision, so that a manifest lacking this platform fails even when it offers nothing.
Result<PlatformEntry> platform_entry(const ReleaseManifest& manifest, const std::optional<std::string>& target,
                                     std::string_view bundle_kind) {
  // A dynamic manifest describes a single download, so neither the target nor the bundle kind is
  // looked at.
  if (!manifest.is_static()) return *manifest.dynamic_entry;
  // An explicit target must match a key exactly; there is no fallback to the general names.
  if (target) {
    diag::debug("Searching for updater target '" + *target + "' in release data");
    auto found = manifest.platforms.find(*target);
    if (found == manifest.platforms.end()) {
      return update_failure(UpdateErrorKind::PlatformNotFound,
                            "the platform `" + *target + "` was not found in the response `platforms` object");
    }
    return found->second;
  }
  std::string general = std::string(kOsWord) + "-" + std::string(kArchWord);
  // The order matters: the key with the bundle kind is tried first, so a package made for this
  // kind wins over the general one for the same system and architecture.
  std::array<std::string, 2> candidates{general + "-" + std::string(bundle_kind), general};
  for (const std::string& key : candidates) {
    diag::debug("Searching for updater target '" + key + "' in release data");
    if (auto found = manifest.platforms.find(key); found != manifest.platforms.end()) return found->second;
  }
  return update_failure(UpdateErrorKind::NoPlatformMatched,
                        "None of the fallback platforms `[\"" + candidates[0] + "\", \"" + candidates[1] +
                            "\"]` were found in the response `platforms` object");
}

Result<std::optional<AvailableUpdate>> check(const UpdateClient& client) {
  // Holds the latest failure only. If one endpoint cannot be reached and the next answers 404, the
  // connection failure is returned; if both answer 404, this stays empty and the result is
  // ReleaseNotFound, as it is for an empty endpoint list.
  std::optional<Error> last_error;
  std::optional<ReleaseManifest> manifest;
  json raw;
  // Built at the first endpoint whose request URL parses (a bad URL ends the check first), then reused.
  std::optional<Requester> requester;
  for (const url::Url& endpoint : client.endpoints) {
    auto url = url::Url::parse(request_url_text(endpoint, client.current_version, client.target));
    if (!url) return update_failure(UpdateErrorKind::BadUrl, url.error().text);
    diag::debug("checking for updates " + url->href());
    if (!requester) {
      if (client.no_proxy) {
        diag::debug("disabling proxy");
      } else if (client.proxy) {
        diag::debug("using proxy " + client.proxy->href());
      }
      auto made = make_requester(transport_settings(client.settings, client.timeout, client.proxy, client.no_proxy),
                                 client.headers, "application/json");
      if (!made) return std::unexpected(made.error());
      requester = std::move(*made);
    }
    auto answer = ask(*requester, *url);
    if (!answer) return std::unexpected(answer.error());
    // `continue` goes on to the next endpoint, while the `break` of the Manifest case leaves only
    // the switch and falls through to the reading below.
    switch (answer->kind) {
      case Answer::Failed:
        diag::error("failed to check for updates: " + answer->error.text);
        last_error = std::move(answer->error);
        continue;
      case Answer::NoUpdate: return std::nullopt;
      case Answer::OtherStatus: continue;
      case Answer::Manifest: break;
    }
    // JSON that is not a valid manifest moves on to the next endpoint, unlike a body that is not
    // JSON at all, for which ask() has already ended the check.
    auto read = read_release_manifest(answer->raw);
    if (!read) {
      diag::error("failed to deserialize update response: " + read.error().text);
      last_error = read.error();
      continue;
    }
    if (diag::enabled(diag::Level::Debug)) diag::debug("parsed release response " + describe(*read));
    // A usable manifest wipes the failures of earlier endpoints; otherwise the test after the loop
    // would return them despite this success.
    last_error.reset();
    manifest = std::move(*read);
    raw = std::move(answer->raw);
    break;
  }
  if (last_error) return std::unexpected(*last_error);
  if (!manifest) {
    return update_failure(UpdateErrorKind::ReleaseNotFound, "Could not fetch a valid release JSON from the remote");
  }

  auto entry = platform_entry(*manifest, client.target, bundle_type());
  if (!entry) return std::unexpected(entry.error());
  // A comparator replaces the default rule entirely, so is_newer() is not consulted when one is
  // set.
  bool offered = client.comparator ? client.comparator(client.current_version, *manifest)
                                   : is_newer(client.current_version, manifest->version);
  if (!offered) return std::nullopt;
  // `target` gets the override or the plain system word, not the platform key that matched. The
  // check's own timeout is dropped on purpose of the field's rule, while headers and proxy choice
  // carry over to the download.
  return AvailableUpdate{
      .current_version = client.current_version.to_string(),
      .version = manifest->version.to_string(),
      .date = manifest->pub_date,
      .body = manifest->notes,
      .download_url = std::move(entry->url),
      .signature = std::move(entry->signature),
      .raw_json = std::move(raw),
      .target = client.target ? *client.target : std::string(kOsWord),
      .install_path = client.install_path,
      .settings = client.settings,
      .headers = client.headers,
      .timeout = std::nullopt,
      .proxy = client.proxy,
      .no_proxy = client.no_proxy,
  };
}

}  // namespace trelmark::update
