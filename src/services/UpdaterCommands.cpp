// The "updater" command set as the page sees it: check, download, install and download_and_install.
#include "services/UpdaterCommands.h"

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/Rfc3339.h"
#include "bridge/Invocation.h"
#include "bridge/PageChannel.h"
#include "bridge/ResourceTable.h"
#include "services/CallSupport.h"
#include "update/ArchiveBytes.h"
#include "update/Check.h"
#include "update/Download.h"
#include "update/Install.h"
#include "update/UpdateClient.h"

namespace trelmark::services {
namespace {

using bridge::Invocation;
using bridge::Json;
using bridge::ResourceTable;
using HeaderPairs = std::vector<std::vector<std::string>>;

// A release found by "check", kept for the page; commands work on copies of it.
struct FoundUpdate final : bridge::Resource {
  explicit FoundUpdate(update::AvailableUpdate found) : update(std::move(found)) {}
  std::string_view type_name() const override { return "AvailableUpdate"; }
  // Constant, so a command may read it off the main thread while the table or another command
  // shares the same object.
  const update::AvailableUpdate update;
};

// Downloaded and verified archive bytes, until "install" consumes them or the page closes them.
struct DownloadedPackage final : bridge::Resource {
  explicit DownloadedPackage(update::ArchiveBytes archive) : bytes(std::move(archive)) {}
  std::string_view type_name() const override { return "DownloadedPackage"; }
  update::ArchiveBytes bytes;
};

// "headers": a list of [name, value] pairs of strings.
Result<std::optional<std::vector<std::pair<std::string, std::string>>>> header_pairs(const Invocation& call) {
  auto given = optional_arg<HeaderPairs>(call, "headers");
  if (!given) return std::unexpected(given.error());
  // No list and an empty list differ: in fetch(), no list keeps the stored headers, while an empty
  // one clears them.
  if (!*given) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& pair : **given) {
    // The decoder accepts inner lists of various lengths, so the length is checked by hand before
    // pair[0] and pair[1] are read. ["a", "b", "c"] fails with "invalid length 3, expected a tuple
    // of size 2".
    if (pair.size() != 2) {
      return fail("invalid args `headers` for command `" + call.command() + "`: invalid length " +
                  std::to_string(pair.size()) + ", expected a tuple of size 2");
    }
    pairs.emplace_back(std::move(pair[0]), std::move(pair[1]));
  }
  return pairs;
}

// An absent time-out gives none, while 0 is a value of its own and is passed on as zero
// milliseconds.
Result<std::optional<std::chrono::milliseconds>> timeout_arg(const Invocation& call) {
  auto timeout = optional_arg<std::uint64_t>(call, "timeout");
  if (!timeout) return std::unexpected(timeout.error());
  if (!*timeout) return std::nullopt;
  // The page may send any unsigned 64-bit number, but the duration counts in a signed type.
  // Without the cap, 18446744073709551615 would turn into -1; with it, the longest duration is
  // used.
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      std::min<std::uint64_t>(**timeout, std::chrono::milliseconds::max().count())));
}

// Gives JSON text, not plain text: dump() adds the quotes and escapes, so the result can be joined
// straight into the object below.
std::string text_or_null(const std::optional<std::string>& text) { return text ? Json(*text).dump() : "null"; }

// The UpdateInfo object, members in their fixed order; the raw manifest with every object's members sorted.
std::string update_info(bridge::ResourceId rid, const update::AvailableUpdate& found) {
  std::optional<std::string> date;
  if (found.date) date = rfc3339::format(*found.date);
  return "{\"rid\":" + std::to_string(rid) + ",\"currentVersion\":" + Json(found.current_version).dump() +
         ",\"version\":" + Json(found.version).dump() + ",\"date\":" + text_or_null(date) +
         ",\"body\":" + text_or_null(found.body) + ",\"rawJson\":" + found.raw_json.dump() + "}";
}

// Runs `use` on the calling web view's resource table, on the main thread where the table lives. The table goes
// with its web view, so it is found anew by label each time; a call whose web view has gone fails.
template <typename Use>
auto with_table(const Invocation& call, Use use) -> decltype(use(std::declval<ResourceTable&>())) {
  // Stands as the answer when no table is found for the label; `use` then never runs. The type
  // returned by `use` must be able to hold this failure, which is why callers that add a resource
  // spell out a Result return type.
  decltype(use(std::declval<ResourceTable&>())) result = fail("the updater is not set up");
  const auto& app = call.app();
  const auto& label = call.webview_label();
  // The lambda works on this function's locals by reference, so run_on_main() must not return true
  // before the lambda has finished. A false return means the work was not done, and `result` is
  // not used.
  if (!app.run_on_main([&] {
        if (auto* table = app.webview_resources(label)) result = use(*table);
      })) {
    return fail("the application is ending");
  }
  return result;
}

// Reads the arguments, asks for a release and answers null when there is none. A release found is
// stored in the web view's table, and its id goes to the page with the details, for "download" and
// "install" to name it later.
void check(Invocation& call) {
  auto context = call.app().state<update::UpdaterContext>();
  if (!context) return call.reject("the updater is not set up");
  update::ClientOptions options;
  // Every argument is decoded before the client is made, so a malformed call is answered without a
  // check being started. The first bad one in this order gives the message.
  auto headers = header_pairs(call);
  if (!headers) return call.reject(headers.error().text);
  auto timeout = timeout_arg(call);
  if (!timeout) return call.reject(timeout.error().text);
  auto proxy = optional_arg<std::string>(call, "proxy");
  if (!proxy) return call.reject(proxy.error().text);
  auto target = optional_arg<std::string>(call, "target");
  if (!target) return call.reject(target.error().text);
  auto downgrades = optional_arg<bool>(call, "allowDowngrades");
  if (!downgrades) return call.reject(downgrades.error().text);
  options.headers = std::move(headers->value_or(decltype(options.headers){}));
  options.timeout = *timeout;
  options.proxy = std::move(*proxy);
  options.target = std::move(*target);
  // Set for an explicit true alone; false or an absent argument leaves the comparator of the
  // options as it was.
  if (downgrades->value_or(false)) options.comparator = update::any_other_version();

  auto client = update::make_update_client(*context, options);
  if (!client) return call.reject(client.error().text);
  auto found = update::check(*client);
  if (!found) return call.reject(found.error().text);
  // Two levels: the Result failed above if the check failed, and an empty optional here means that
  // no update was found, which is a success.
  if (!*found) return call.resolve(nullptr);
  // Held here as well as in the table, so the details can still be read for the answer if the page
  // closes the resource at once.
  auto kept = std::make_shared<FoundUpdate>(std::move(**found));
  auto rid = with_table(call, [&](ResourceTable& table) -> Result<bridge::ResourceId> { return table.add(kept); });
  if (!rid) return call.reject(rid.error().text);
  // The text is already JSON, so it goes out as a body of that kind; passed to resolve() as a
  // string it could be encoded a second time.
  call.resolve_body({bridge::ResponseBody::Kind::JsonText, update_info(*rid, kept->update)});
}

// Steps 1 to 3 of "download" and "download_and_install": the stored update's copy with the call's headers and
// time-out, downloaded and verified, with its progress sent over the call's channel.
Result<std::pair<update::AvailableUpdate, update::ArchiveBytes>> fetch(Invocation& call) {
  auto rid = call.arg<bridge::ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto argument = call.arg<Json>("onEvent");
  if (!argument) return std::unexpected(argument.error());
  auto channel = bridge::PageChannel::from_argument(call.app(), call.webview_label(), *argument);
  if (!channel) return std::unexpected(channel.error());
  auto headers = header_pairs(call);
  if (!headers) return std::unexpected(headers.error());
  auto timeout = timeout_arg(call);
  if (!timeout) return std::unexpected(timeout.error());
  // The lookup comes after the arguments are decoded, so a malformed call does not touch the
  // table. The shared pointer keeps the update alive from here on, even if the page closes it.
  auto stored = with_table(call, [&](ResourceTable& table) { return table.get<FoundUpdate>(*rid); });
  if (!stored) return std::unexpected(stored.error());

  // The call's headers and time-out go into this copy. The stored update keeps the values from
  // "check", so a later download without these arguments starts from them again.
  update::AvailableUpdate copy = (*stored)->update;
  if (*headers) {
    // The given headers replace the stored ones as a whole and are not merged with them.
    copy.headers = {};
    for (const auto& [name, value] : **headers) {
      if (auto added = copy.headers.append(name, value); !added) return std::unexpected(added.error());
    }
  }
  if (*timeout) copy.timeout = *timeout;

  // "Started" goes out with the first chunk, because that is where the announced length becomes
  // known. Chunks of 1000 and 500 bytes with 1500 announced give Started 1500, Progress 1000 and
  // Progress 500; without an announced length, contentLength is null.
  bool started = false;
  auto send = [&channel](std::string text) {
    channel->send({bridge::ResponseBody::Kind::JsonText, std::move(text)});
  };
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> announced) {
    if (!started) {
      started = true;
      send(R"({"event":"Started","data":{"contentLength":)" + (announced ? std::to_string(*announced) : "null") +
           "}}");
    }
    // Carries the size of this chunk, not a running total, so the page has to add them up.
    send(R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(length) + "}}");
  };
  auto on_finish = [&] { send(R"({"event":"Finished"})"); };
  auto archive = update::download(copy, on_chunk, on_finish);
  if (!archive) return std::unexpected(archive.error());
  // The copy is returned with the bytes because download_and_install() takes the install path from
  // it.
  return std::pair{std::move(copy), std::move(*archive)};
}

void download(Invocation& call) {
  auto fetched = fetch(call);
  if (!fetched) return call.reject(fetched.error().text);
  // The bytes stay in the application; the page gets an id to hand to "install". If the table
  // cannot take the package, this last pointer frees it on return.
  auto package = std::make_shared<DownloadedPackage>(std::move(fetched->second));
  auto rid = with_table(call, [&](ResourceTable& table) -> Result<bridge::ResourceId> { return table.add(package); });
  if (!rid) return call.reject(rid.error().text);
  call.resolve(*rid);
}

// Installs straight from the fetched bytes, so nothing is added to the table: after a failure
// there is no package to retry with, and the page has to download again.
void download_and_install(Invocation& call) {
  auto fetched = fetch(call);
  if (!fetched) return call.reject(fetched.error().text);
  // `fetched` owns the bytes behind the view and must outlive this call.
  auto installed = update::install_update(fetched->second.view(), fetched->first.install_path,
                                          main_thread_admin_runner(call.app()));
  if (!installed) return call.reject(installed.error().text);
  call.resolve(nullptr);
}

void install(Invocation& call) {
  auto update_rid = call.arg<bridge::ResourceId>("updateRid");
  if (!update_rid) return call.reject(update_rid.error().text);
  auto bytes_rid = call.arg<bridge::ResourceId>("bytesRid");
  if (!bytes_rid) return call.reject(bytes_rid.error().text);
  auto stored = with_table(call, [&](ResourceTable& table) { return table.get<FoundUpdate>(*update_rid); });
  if (!stored) return call.reject(stored.error().text);
  // Holding the package here keeps its bytes in place during the install, even if the page closes
  // the resource or its web view goes meanwhile.
  auto package = with_table(call, [&](ResourceTable& table) { return table.get<DownloadedPackage>(*bytes_rid); });
  if (!package) return call.reject(package.error().text);
  auto installed = update::install_update((*package)->bytes.view(), (*stored)->update.install_path,
                                          main_thread_admin_runner(call.app()));
  // A failed install keeps the package, so the page may try again.
  if (!installed) return call.reject(installed.error().text);
  // The update is installed by now, so a failure to close the package, such as a web view that has
  // gone, is dropped and the page still hears of success.
  static_cast<void>(with_table(call, [&](ResourceTable& table) { return table.close(*bytes_rid); }));
  call.resolve(nullptr);
}

}  // namespace

bool UpdaterCommands::dispatch(Invocation& call) {
  void (*command)(Invocation&) = call.command() == "check"                  ? check
                                 : call.command() == "download"             ? download
                                 : call.command() == "install"              ? install
                                 : call.command() == "download_and_install" ? download_and_install
                                                                            : nullptr;
  // An unknown name is handed back unanswered, before the table is looked at, so the rejection
  // below concerns this set's own commands alone.
  if (!command) return false;
  // Without the calling web view's table there is nowhere to keep what the commands hand out.
  if (!call.app().webview_resources(call.webview_label())) {
    call.reject("the updater is not set up");
    return true;
  }
  // The table found above is not passed on: the web view may go while the command runs, so
  // with_table() looks it up again at each use.
  run_async(call, command);
  return true;
}

}  // namespace trelmark::services
