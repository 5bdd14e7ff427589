// Command messages into requests, replies and events into state topics, frames into PNGs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <nlohmann/json.hpp>

#include "net/BoardState.h"
#include "net/FramePng.h"
#include "net/MqttPayload.h"

namespace vellumor {
namespace {

using nlohmann::json;

const std::string kPrefix = "vellumor/abc";

TEST(MqttPayloadTest, CommandTopicsAreExactlyTheTwoForms) {
  EXPECT_TRUE(IsCommandTopic(kPrefix, "vellumor/abc/cmd"));
  EXPECT_TRUE(IsCommandTopic(kPrefix, "vellumor/abc/cmd/notify"));
  EXPECT_FALSE(IsCommandTopic(kPrefix, "vellumor/abc/cmd/"));
  EXPECT_FALSE(IsCommandTopic(kPrefix, "vellumor/abc/cmd/a/b"));
  EXPECT_FALSE(IsCommandTopic(kPrefix, "vellumor/abcd/cmd/notify"));
  EXPECT_FALSE(IsCommandTopic(kPrefix, "vellumor/abc/cmdx"));
  EXPECT_FALSE(IsCommandTopic(kPrefix, "vellumor/abc/state/cmd"));
  EXPECT_EQ(ReplyTopic(kPrefix, "notify"), "vellumor/abc/reply/notify");
  EXPECT_EQ(ReplyTopic(kPrefix, ""), "vellumor/abc/reply");
}

TEST(MqttPayloadTest, RequestsCarryTheTopicsCommandAndErrorsUseTheSharedCodes) {
  struct Case {
    std::string topic;
    std::string payload;
    std::string name;     // expected command name
    std::string request;  // expected request JSON, or "" when refused
    std::string code;     // expected error code when refused
  };
  const Case cases[] = {
      {"/cmd/notify", R"({"text":"Hi","request_id":7})", "notify",
       R"({"command":"notify","request_id":7,"text":"Hi"})", ""},
      {"/cmd/status", "", "status", R"({"command":"status"})", ""},
      {"/cmd/status", " \r\n", "status", R"({"command":"status"})", ""},
      {"/cmd/notify", R"({"command":"notify","text":"x"})", "notify",
       R"({"command":"notify","text":"x"})", ""},
      {"/cmd", R"({"command":"play"})", "play", R"({"command":"play"})", ""},
      {"/cmd", R"({"command":"NoSuch"})", "", R"({"command":"NoSuch"})", ""},
      {"/cmd/notify", R"({"command":"stop"})", "notify", "", "bad_request"},
      {"/cmd", R"({"text":"x","request_id":"a"})", "", "", "bad_request"},
      {"/cmd", R"({"command":5})", "", "", "bad_request"},
      // On notify, a payload that is not an object is the text (what Node-RED and automations
      // send); one that starts like an object is read as one.
      {"/cmd/notify", "Hello there", "notify", R"({"command":"notify","text":"Hello there"})", ""},
      {"/cmd/notify", " Door open\r\n", "notify", R"({"command":"notify","text":"Door open"})", ""},
      {"/cmd/notify", "\"just a string\"", "notify",
       R"({"command":"notify","text":"just a string"})", ""},
      {"/cmd/notify", "[1,2]", "notify", R"({"command":"notify","text":"[1,2]"})", ""},
      {"/cmd/notify", "42", "notify", R"({"command":"notify","text":"42"})", ""},
      {"/cmd/notify", R"({"text":"x")", "notify", "", "bad_json"},
      {"/cmd/status", "Hello there", "status", "", "bad_json"},
      {"/cmd/status", "[1,2]", "status", "", "bad_request"},
      {"/cmd", "Hello there", "", "", "bad_json"},
      {"/cmd/notify", "{\"text\":\"\xff\"}", "notify", "", "bad_json"},
      {"/cmd/Notify", "{}", "", "", "unknown_command"},
      {"/cmd/notify", std::string(kMaxCommandPayload + 1, ' '), "notify", "", "too_long"},
      // Nesting is refused before parsing, as on the socket; brackets inside strings are text.
      {"/cmd/notify", std::string(32748, '[') + std::string(32748, ']'), "notify", "", "bad_json"},
      {"/cmd/notify", R"({"request_id":)" + std::string(33, '[') + std::string(33, ']') + "}",
       "notify", "", "bad_json"},
      {"/cmd", R"({"command":"play","request_id":")" + std::string(100, '[') + "\"}", "play",
       R"({"command":"play","request_id":")" + std::string(100, '[') + "\"}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 40));
    const InboundCommand got = ReadCommand(kPrefix, kPrefix + c.topic, c.payload);
    EXPECT_EQ(got.name, c.name);
    if (c.request.empty()) {
      EXPECT_EQ(got.request, "");
      const json reply = json::parse(got.errorReply);
      EXPECT_EQ(reply["ok"], false);
      EXPECT_EQ(reply["error"]["code"], c.code);
      EXPECT_TRUE(reply["error"]["message"].is_string());
    } else {
      EXPECT_EQ(json::parse(got.request), json::parse(c.request));
      EXPECT_EQ(got.errorReply, "");
    }
  }
  // A refused request still echoes its id, so the sender can match the error.
  const InboundCommand refused = ReadCommand(kPrefix, kPrefix + "/cmd", R"({"request_id":[1]})");
  EXPECT_EQ(json::parse(refused.errorReply)["request_id"], json::parse("[1]"));
}

TEST(BoardStateTest, StatusRepliesAndEventsBecomeRetainedStateOnlyWhenChanged) {
  BoardState state;
  auto updates = state.ApplyStatus(
      R"({"ok":true,"request_id":"x","version":1,"connected":true,"playing":false,)"
      R"("showing":{"kind":"message","row":3},"queue":0,"brightness":"middle"})");
  std::map<std::string, std::string> got;
  for (auto& u : updates) got[u.suffix] = u.payload;
  EXPECT_EQ(got["connected"], "ON");
  EXPECT_EQ(got["playing"], "OFF");
  EXPECT_EQ(got["showing"], "message 3");
  EXPECT_EQ(got["brightness"], "middle");
  EXPECT_EQ(
      json::parse(got["status"]),
      json::parse(R"({"version":1,"connected":true,"playing":false,)"
                  R"("showing":{"kind":"message","row":3},"queue":0,"brightness":"middle"})"));

  // The same status again changes nothing; one event changes one topic.
  EXPECT_TRUE(state
                  .ApplyStatus(R"({"ok":true,"version":1,"connected":true,"playing":false,)"
                               R"("showing":{"kind":"message","row":3},"queue":0,)"
                               R"("brightness":"middle"})")
                  .empty());
  updates = state.ApplyEvent(R"({"event":"disconnected"})");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].suffix, "connected");
  EXPECT_EQ(updates[0].payload, "OFF");
  updates = state.ApplyEvent(R"({"event":"showing","showing":{"kind":"notification","id":4}})");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].payload, "notification");
  updates = state.ApplyEvent(R"({"event":"showing","showing":null})");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].payload, "idle");

  // Replies and events that are not what they claim change nothing.
  for (const char* junk : {"", "null", "[]", "{", R"({"ok":false,"connected":false})",
                           R"({"ok":true,"brightness":"dazzling","playing":1})",
                           R"({"event":"showing","showing":{"kind":7}})", R"({"event":5})"}) {
    EXPECT_TRUE(state.ApplyStatus(junk).size() <= 1) << junk;  // at most the status topic
    EXPECT_TRUE(state.ApplyEvent(junk).empty()) << junk;
  }
  EXPECT_EQ(state.Snapshot().size(), 5u);
}

TEST(BoardStateTest, EverySlotHasATopicAndMissingSlotsReadAsNone) {
  BoardState state;
  EXPECT_EQ(state.MessageRows(), nullptr);
  const auto updates =
      state.ApplyMessages(R"({"ok":true,"messages":[{"row":1,"type":"TEXT","text":"Hello"},)"
                          R"({"row":3,"type":"pictures","name":"Bitmap1"}, 5, "loose"]})");
  ASSERT_EQ(updates.size(), static_cast<size_t>(kMessageSlots));
  std::map<std::string, json> got;
  for (auto& u : updates) got[u.suffix] = json::parse(u.payload);
  EXPECT_EQ(got["message/1"], json::parse(R"({"row":1,"type":"text","text":"Hello"})"));
  EXPECT_EQ(got["message/2"], json::parse(R"({"row":2,"type":"none","text":""})"));
  EXPECT_EQ(got["message/3"], json::parse(R"({"row":3,"type":"pictures","text":"Bitmap1"})"));
  // A bare string takes the next position after the entries before it.
  EXPECT_EQ(got["message/4"]["text"], "loose");
  EXPECT_EQ(got["message/8"]["type"], "none");
  ASSERT_NE(state.MessageRows(), nullptr);
  EXPECT_EQ(*state.MessageRows(), (std::set<int>{1, 3, 4}));
  EXPECT_TRUE(state.ApplyMessages(R"({"ok":true,"messages":{}})").empty());
  EXPECT_EQ(*state.MessageRows(), (std::set<int>{1, 3, 4})) << "a broken reply changes nothing";
  state.ApplyMessages(R"({"ok":true,"messages":[]})");
  EXPECT_TRUE(state.MessageRows()->empty());
}

// Decodes a PNG with libpng into rows of '#' (red above half) and '.'.
std::vector<std::string> DecodePng(const std::string& bytes, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  std::vector<std::string> rows;
  for (unsigned y = 0; y < image.height; ++y) {
    std::string row;
    for (unsigned x = 0; x < image.width; ++x)
      row += pixels[(y * image.width + x) * 3] > 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(FramePngTest, TheImageShowsEveryLedWhereTheBoardDoes) {
  FrameRows frame(kStandardBoard.rows);
  for (int y = 0; y < kStandardBoard.rows; ++y) {
    frame[y] = std::string(kStandardBoard.columns, '.');
    frame[y][y * 3] = '#';  // a diagonal: catches swapped axes and flipped rows
  }
  frame[0][20] = '#';
  const std::string png = EncodeFramePng(frame);
  int width = 0, height = 0;
  const auto rows = DecodePng(png, &width, &height);
  EXPECT_EQ(width, 21);
  EXPECT_EQ(height, 7);
  ASSERT_EQ(rows.size(), 7u);
  for (int y = 0; y < kStandardBoard.rows; ++y) EXPECT_EQ(rows[y], frame[y]) << y;

  FrameRows bad = frame;
  bad[6] += '#';
  EXPECT_EQ(EncodeFramePng(bad), "");
  bad = frame;
  bad[2][4] = 'x';
  EXPECT_EQ(EncodeFramePng(bad), "");
}

}  // namespace
}  // namespace vellumor

namespace vellumor {
namespace {

TEST(BoardStateTest, AppsBecomeRetainedTopicsAndAGoneAppIsCleared) {
  BoardState state;
  auto updates = state.ApplyApps(
      R"({"ok":true,"apps":[{"name":"temp","kind":"text"},{"name":"clock","kind":"clock"},)"
      R"({"name":"../evil","kind":"text"},{"kind":"text"},7]})");
  std::map<std::string, std::string> got;
  for (const auto& u : updates) got[u.suffix] = u.payload;
  EXPECT_EQ(got,
            (std::map<std::string, std::string>{{"app/temp", R"({"kind":"text","name":"temp"})"},
                                                {"app/clock", R"({"kind":"clock","name":"clock"})"},
                                                {"switch/clock", "ON"},
                                                {"switch/date", "OFF"}}));
  // "temp" expired: its retained topic is cleared, once; the rest is unchanged and not sent.
  updates = state.ApplyApps(R"({"ok":true,"apps":[{"name":"clock","kind":"clock"}]})");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].suffix, "app/temp");
  EXPECT_EQ(updates[0].payload, "");
  EXPECT_TRUE(state.ApplyApps(R"({"ok":true,"apps":[{"name":"clock","kind":"clock"}]})").empty());
  EXPECT_TRUE(state.ApplyApps(R"({"ok":false,"apps":[]})").empty());
  EXPECT_TRUE(state.ApplyApps("not json").empty());
}

TEST(FramePngTest, ASpanSignsFrameIsOnePictureWholeBoardsWide) {
  for (int boards : {2, 3, 8}) {
    SCOPED_TRACE(boards);
    const size_t width = 21u * static_cast<size_t>(boards);
    FrameRows frame(7, std::string(width, '.'));
    for (int y = 0; y < 7; ++y) frame[y][(width - 1 - static_cast<size_t>(y) * 5) % width] = '#';
    frame[3][21] = '#';  // the second board's first column
    int w = 0, h = 0;
    const auto rows = DecodePng(EncodeFramePng(frame), &w, &h);
    EXPECT_EQ(w, static_cast<int>(width));
    EXPECT_EQ(h, 7);
    EXPECT_EQ(rows, frame);
  }
  // Not whole boards, wider than a sign spans, or rows of different widths.
  for (const FrameRows& bad :
       {FrameRows(7, std::string(22, '.')), FrameRows(7, std::string(189, '.')),
        FrameRows(7, std::string(0, '.'))}) {
    EXPECT_FALSE(IsValidFrame(bad)) << bad[0].size();
    EXPECT_EQ(EncodeFramePng(bad), "");
  }
  FrameRows ragged(7, std::string(42, '.'));
  ragged[4].resize(21);
  EXPECT_EQ(EncodeFramePng(ragged), "");
}

}  // namespace
}  // namespace vellumor
