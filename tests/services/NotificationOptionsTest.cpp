// The notification options: the members shown, and the decoder's messages for members of the wrong type.
#include <gtest/gtest.h>

#include "services/NotificationOptions.h"

namespace trelmark::services {
namespace {


TEST(NotificationOptions, ShownMembersAreReadAndUnknownOnesIgnored) {
  // Beyond the three members checked below, the known ones here have acceptable types, such as a
  // negative id, and must not make decoding fail. A null "silent" is accepted, and "somethingNew"
  // is passed over whatever its type.
  auto options = decode_notification_options(Json::parse(R"({
    "title": "Hi", "body": "There", "sound": "NSUserNotificationDefaultSoundName", "icon": "x.png",
    "id": -7, "channelId": "c", "schedule": {"every": {"interval": "twoWeeks", "count": 2, "allowWhileIdle": false}},
    "inboxLines": ["a", "b"], "attachments": [{"id": "1", "url": "https://a.example/x.png"}], "extra": {"k": 1},
    "ongoing": true, "autoCancel": false, "silent": null, "somethingNew": [1, 2]
  })"));
  ASSERT_TRUE(options) << options.error().text;
  EXPECT_EQ(options->title, "Hi");
  EXPECT_EQ(options->body, "There");
  EXPECT_EQ(options->sound, "NSUserNotificationDefaultSoundName");

  // No member is required, and an absent one stays unset, which differs from an empty string.
  auto empty = decode_notification_options(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->title);
  EXPECT_FALSE(empty->body);
  EXPECT_FALSE(empty->sound);
}

TEST(NotificationOptions, MembersOfTheWrongTypeFailWithTheDecodersMessage) {
  // Members that are not shown are still checked, down into nested objects and lists. The numbers
  // sit just outside or beyond their range: 4294967296 is 2^32, too large for 32 bits, and 300
  // exceeds the 255 an 8-bit unsigned integer can hold. A schedule with both "at" and "every" is
  // refused even though each is known by itself.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"body": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"id": 4294967296})", "invalid value: integer `4294967296`, expected a 32-bit integer"},
      {R"({"groupSummary": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"inboxLines": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"extra": []})", "invalid type: sequence, expected a map"},
      {R"({"attachments": [{"id": "1"}]})", "missing field `url`"},
      {R"({"schedule": {"at": {"date": "2026-01-01T00:00:00Z"}, "every": {"interval": "day"}}})",
       "expected a schedule with exactly one of `at`, `interval`, `every`"},
      {R"({"schedule": {"every": {"interval": "fortnight"}}})",
       "unknown variant `fortnight`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, `hour`, "
       "`minute`, `second`"},
      {R"({"schedule": {"interval": {"interval": {"hour": 300}}}})",
       "invalid value: integer `300`, expected an 8-bit unsigned integer"},
      {R"("just a title")", "invalid type: string \"just a title\", expected a map"},
  };
  for (const auto& [text, message] : cases) {
    auto options = decode_notification_options(Json::parse(text));
    // The error may only be read when decoding failed, so a text that is wrongly accepted ends the
    // test here.
    ASSERT_FALSE(options) << text;
    EXPECT_EQ(options.error().text, message) << text;
  }
}

}  // namespace
}  // namespace trelmark::services
