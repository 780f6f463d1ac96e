// The options of one notification as the page sends them: every member decoded, few of them shown here.
#include "services/NotificationOptions.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace trelmark::services {
namespace {


// Decodes member `key` of `object` as T when present and not null.
template <typename T>
Result<std::optional<T>> member(const Json& object, std::string_view key) {
  // A missing member and an explicit null both give an empty optional, so the page may send
  // either. The outer Result carries a decoding failure, so callers test that first and then
  // whether a value is there.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>();
  auto decoded = decode<T>(*it);
  if (!decoded) return std::unexpected(decoded.error());
  return std::optional<T>(std::move(*decoded));
}

// Decodes the member as an unsigned byte and drops the value. No calendar range is applied, so a
// month of 13 passes as readily as 12, and an absent member passes too.
Result<void> check_byte(const Json& object, std::string_view key) {
  auto byte = member<std::uint8_t>(object, key);
  if (!byte) return std::unexpected(byte.error());
  return {};
}

Result<void> require_object(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  return {};
}

// Runs the decoder for its error alone: a value of the wrong type fails with the decoder's own
// message, while an absent or null one passes.
template <typename T>
Result<void> check(const Json& object, std::string_view key) {
  auto decoded = member<T>(object, key);
  if (!decoded) return std::unexpected(decoded.error());
  return {};
}

// Settles which of the three forms is present, then checks that form's members and returns. The
// form's own value must be an object: {"at": null} fails here, although a null "schedule" is
// skipped by the caller.
Result<void> check_schedule(const Json& schedule) {
  if (auto ok = require_object(schedule); !ok) return ok;
  static constexpr std::array<std::string_view, 3> kForms{"at", "interval", "every"};
  int forms = 0;
  for (auto form : kForms) forms += schedule.contains(form) ? 1 : 0;
  // The size test turns away extra members next to a valid form. {"at": {}, "note": 1} has one
  // form but two members and fails, as does {"at": {}, "every": {}} with two forms.
  if (forms != 1 || schedule.size() != 1) {
    return fail("expected a schedule with exactly one of `at`, `interval`, `every`");
  }
  if (auto at = schedule.find("at"); at != schedule.end()) {
    if (auto ok = require_object(*at); !ok) return ok;
    // A missing date reaches the decoder as null, so a missing and a null date get the same
    // answer. The text itself is not parsed as a date.
    auto date = decode<std::string>(at->value("date", Json()));
    if (!date) return std::unexpected(date.error());
    for (auto key : {"repeating", "allowWhileIdle"}) {
      if (auto ok = check<bool>(*at, key); !ok) return ok;
    }
    return {};
  }
  if (auto interval = schedule.find("interval"); interval != schedule.end()) {
    if (auto ok = require_object(*interval); !ok) return ok;
    if (auto ok = check<bool>(*interval, "allowWhileIdle"); !ok) return ok;
    // The parts sit one level deeper under the same name, as in {"interval": {"interval": {"hour":
    // 9}}}. The inner object is required, but each part in it may be left out, so an empty one
    // passes.
    auto parts = interval->find("interval");
    if (parts == interval->end()) return fail("missing field `interval`");
    if (auto ok = require_object(*parts); !ok) return ok;
    for (auto key : {"year", "month", "day", "weekday", "hour", "minute", "second"}) {
      if (auto ok = check_byte(*parts, key); !ok) return ok;
    }
    return {};
  }
  // at() cannot throw here: exactly one form is present, and the two branches above have returned
  // for the other two.
  const Json& every = schedule.at("every");
  if (auto ok = require_object(every); !ok) return ok;
  if (auto ok = check<bool>(every, "allowWhileIdle"); !ok) return ok;
  if (auto ok = check_byte(every, "count"); !ok) return ok;
  auto unit = decode<std::string>(every.value("interval", Json()));
  if (!unit) return std::unexpected(unit.error());
  static constexpr std::array<std::string_view, 8> kUnits{"year", "month", "twoWeeks", "week",
                                                          "day",  "hour",  "minute",   "second"};
  // The unit is compared exactly, case included: "twoWeeks" passes, "twoweeks" falls through to
  // the error below.
  for (auto known : kUnits) {
    if (*unit == known) return {};
  }
  return fail("unknown variant `" + *unit +
              "`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, `hour`, `minute`, `second`");
}

// An empty list passes. Unlike the optional members read through member(), "id" and "url" must be
// present in each attachment, and a null one goes to the decoder instead of counting as absent.
Result<void> check_attachments(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  for (const Json& attachment : value) {
    if (auto ok = require_object(attachment); !ok) return ok;
    for (auto key : {"id", "url"}) {
      auto it = attachment.find(key);
      if (it == attachment.end()) return fail("missing field `" + std::string(key) + "`");
      auto text = decode<std::string>(*it);
      if (!text) return std::unexpected(text.error());
    }
  }
  return {};
}

}  // namespace

// Checks the members that are not kept first and fills the result last. The first failure ends the
// decoding, so the order of the checks decides which message the page gets when several members
// are wrong: a bad "id" is reported before a bad "title".
Result<NotificationOptions> decode_notification_options(const Json& value) {
  if (auto ok = require_object(value); !ok) return std::unexpected(ok.error());
  for (auto key : {"channelId", "largeBody", "summary", "actionTypeId", "group", "largeIcon", "iconColor"}) {
    if (auto ok = check<std::string>(value, key); !ok) return std::unexpected(ok.error());
  }
  for (auto key : {"groupSummary", "ongoing", "autoCancel", "silent"}) {
    if (auto ok = check<bool>(value, key); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = check<std::int32_t>(value, "id"); !ok) return std::unexpected(ok.error());
  if (auto ok = check<std::vector<std::string>>(value, "inboxLines"); !ok) return std::unexpected(ok.error());
  if (auto it = value.find("schedule"); it != value.end() && !it->is_null()) {
    if (auto ok = check_schedule(*it); !ok) return std::unexpected(ok.error());
  }
  if (auto it = value.find("attachments"); it != value.end() && !it->is_null()) {
    if (auto ok = check_attachments(*it); !ok) return std::unexpected(ok.error());
  }
  // Must be an object when given; what it holds is not looked at.
  if (auto it = value.find("extra"); it != value.end() && !it->is_null()) {
    if (auto ok = require_object(*it); !ok) return std::unexpected(ok.error());
  }

  NotificationOptions options;
  // The two arrays run in parallel: shown[i] receives the member named keys[i], so an entry added,
  // removed or moved in one needs the same change in the other.
  std::optional<std::string>* shown[] = {&options.title, &options.body, &options.sound, &options.icon};
  const char* keys[] = {"title", "body", "sound", "icon"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    auto text = member<std::string>(value, keys[i]);
    if (!text) return std::unexpected(text.error());
    *shown[i] = std::move(*text);
  }
  return options;
}

}  // namespace trelmark::services
