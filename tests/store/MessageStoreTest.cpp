#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "StoreTestSupport.h"
#include "store/MessageStore.h"

namespace vellumor {
namespace {

using testing::StoreFixture;

MessageRecord Text(const char* content) {
  MessageRecord record{};
  record.type = MessageType::TEXT;
  record.rollSpeed = 500;
  record.rollDirection = RollDirection::LEFT;
  std::strcpy(record.content, content);
  return record;
}

TEST(MessageStoreOperations, DefaultsWithoutSettingsFile) {
  StoreFixture f;
  const MessageStore& s = *f.store;
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.BitmapCount(), 0);
  EXPECT_EQ(std::vector<int>(s.RollSpeeds(), s.RollSpeeds() + 8),
            (std::vector<int>{800, 700, 600, 500, 400, 300, 200, 100}));
  EXPECT_EQ(s.GetBrightnessLevel(), 0);
  EXPECT_EQ(s.LowBrightness(), 0);
  EXPECT_EQ(s.MiddleBrightness(), 1);
  EXPECT_EQ(s.HighBrightness(), 2);
}

TEST(MessageStoreOperations, AddMessageDefaults) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.CycleBrightness();  // level 1
  EXPECT_EQ(s.AddMessage(MessageType::TEXT), 1);
  EXPECT_EQ(s.AddMessage(MessageType::BITMAP), 2);
  const MessageRecord& bitmap = s.Records()[1];
  EXPECT_EQ(bitmap.type, MessageType::BITMAP);
  EXPECT_EQ(bitmap.brightness, 1);
  EXPECT_EQ(bitmap.rollSpeed, 500);
  EXPECT_EQ(bitmap.rollDirection, RollDirection::LEFT);
  EXPECT_EQ(bitmap.ray, 0);
  EXPECT_STREQ(bitmap.content, "Bitmap1");
  EXPECT_STREQ(s.Records()[0].content, "");
  EXPECT_EQ(s.BitmapCount(), 1);
  EXPECT_EQ(s.AddMessage(MessageType::NONE), -1);
  EXPECT_EQ(s.AddMessage(7), -1);
  EXPECT_EQ(s.Count(), 2);
}

TEST(MessageStoreOperations, NinthMessageIsRefusedAndChangesNothing) {
  StoreFixture f;
  MessageStore& s = *f.store;
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(s.AddMessage(MessageType::TEXT), i);
  MessageRecord before[8];
  std::memcpy(before, s.Records(), sizeof before);
  EXPECT_EQ(s.AddMessage(MessageType::BITMAP), -1);
  EXPECT_EQ(s.AppendMessage(Text("nine")), -1);
  EXPECT_EQ(s.Count(), 8);
  EXPECT_EQ(s.BitmapCount(), 0);
  EXPECT_EQ(std::memcmp(before, s.Records(), sizeof before), 0);
}

TEST(MessageStoreOperations, RemoveMovesLaterRowsUp) {
  StoreFixture f;
  MessageStore& s = *f.store;
  const char* names[] = {"one", "two", "three", "four", "five"};
  for (const char* name : names) s.AppendMessage(Text(name));
  EXPECT_EQ(s.RemoveMessage(3), 3);
  EXPECT_EQ(s.Count(), 4);
  EXPECT_STREQ(s.Records()[2].content, "four");
  EXPECT_STREQ(s.Records()[3].content, "five");
  const MessageRecord zero{};
  EXPECT_EQ(std::memcmp(&s.Records()[4], &zero, sizeof zero), 0);
}

TEST(MessageStoreOperations, RemoveRefusals) {
  StoreFixture f;
  MessageStore& s = *f.store;
  EXPECT_EQ(s.RemoveMessage(1), -1);  // empty store
  s.AddMessage(MessageType::TEXT);
  s.AddMessage(MessageType::TEXT);
  EXPECT_EQ(s.RemoveMessage(3), -1);
  // Row 0 would reach before the first record: refused like a row above count.
  EXPECT_EQ(s.RemoveMessage(0), -1);
  EXPECT_EQ(s.RemoveMessage(-1), -1);
  EXPECT_EQ(s.Count(), 2);
}

TEST(MessageStoreOperations, RemovingBitmapLowersCountAndNamesRepeat) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.AddMessage(MessageType::BITMAP);
  s.AddMessage(MessageType::BITMAP);
  EXPECT_STREQ(s.Records()[1].content, "Bitmap2");
  s.RemoveMessage(1);
  EXPECT_EQ(s.BitmapCount(), 1);
  s.AddMessage(MessageType::BITMAP);
  EXPECT_STREQ(s.Records()[0].content, "Bitmap2");
  EXPECT_STREQ(s.Records()[1].content, "Bitmap2");
}

TEST(MessageStoreOperations, SwapRowsTradesWholeRecordsAndRefusesTheRest) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.AppendMessage(Text("a"));
  s.AddMessage(MessageType::BITMAP);
  s.WriteText(2, RecordText::PictureFile, 5, "C:\\p.bmp");
  s.AppendMessage(Text("c"));

  struct Refusal {
    int row, other;
  } refusals[] = {{2, 2}, {2, 4}, {4, 2}, {2, 0}, {0, 2}, {-1, 1}, {2, 9}};
  for (const Refusal& r : refusals)
    EXPECT_FALSE(s.SwapRows(r.row, r.other)) << r.row << " with " << r.other;
  EXPECT_STREQ(s.Records()[1].content, "Bitmap1");

  EXPECT_TRUE(s.SwapRows(2, 3));
  EXPECT_STREQ(s.Records()[1].content, "c");
  EXPECT_EQ(s.Records()[2].type, MessageType::BITMAP);
  EXPECT_STREQ(s.Records()[2].pictures[4].pictureFile, "C:\\p.bmp");
  EXPECT_EQ(s.BitmapCount(), 1);
  EXPECT_EQ(s.Count(), 3);
}

// Whoever follows the list (the editor's selection) hears every change the moment it is done,
// with the rows it names and the count after it, and nothing of a refusal.
TEST(MessageStoreOperations, ListObserversHearEveryChangeAndNoRefusal) {
  StoreFixture f;
  MessageStore& s = *f.store;
  struct Heard {
    ListChange::Kind kind;
    int row, other, count, countSeen;
    bool operator==(const Heard& h) const {
      return kind == h.kind && row == h.row && other == h.other && count == h.count &&
             countSeen == h.countSeen;
    }
  };
  std::vector<Heard> heard;
  const int id = s.AddListObserver([&](const ListChange& c) {
    heard.push_back({c.kind, c.row, c.other, c.count, s.Count()});  // the store answers inside
  });
  using K = ListChange::Kind;
  s.AddMessage(MessageType::TEXT);
  s.AppendMessage(Text("b"));
  s.AddMessage(MessageType::BITMAP);
  s.SwapRows(3, 1);
  s.RemoveMessage(2);
  EXPECT_EQ(heard, (std::vector<Heard>{{K::Added, 1, 0, 1, 1},
                                       {K::Added, 2, 0, 2, 2},
                                       {K::Added, 3, 0, 3, 3},
                                       {K::Swapped, 3, 1, 3, 3},
                                       {K::Removed, 2, 0, 2, 2}}));

  heard.clear();
  s.AddMessage(MessageType::NONE);
  s.RemoveMessage(5);
  s.SwapRows(1, 1);
  s.SwapRows(1, 3);
  s.WriteText(1, RecordText::Content, 0, "changed, not moved");
  s.SetRollDirection(1, 2);
  s.ToggleRay(1);
  s.CycleBrightness();
  EXPECT_TRUE(heard.empty());
  for (int i = 3; i <= 8; ++i) s.AddMessage(MessageType::TEXT);
  heard.clear();
  EXPECT_EQ(s.AddMessage(MessageType::TEXT), -1);  // a ninth
  EXPECT_TRUE(heard.empty());

  s.RemoveListObserver(id);
  s.RemoveMessage(1);
  EXPECT_TRUE(heard.empty()) << "a removed observer hears nothing";
}

TEST(MessageStoreOperations, AccessorsRefuseInvalidRows) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.AddMessage(MessageType::TEXT);
  for (int row : {0, 2, 8, 9, -1}) {
    EXPECT_EQ(s.GetRollDirection(row), -1) << row;
    EXPECT_EQ(s.GetRay(row), -1) << row;
    EXPECT_EQ(s.GetRollSpeedStep(row), -1) << row;
    s.SetRollDirection(row, 1);
    s.ToggleRay(row);
    s.SetRollSpeedStep(row, 1);
  }
  EXPECT_EQ(s.GetType(2), MessageType::NONE);
  EXPECT_EQ(s.GetType(1), MessageType::TEXT);
  EXPECT_EQ(s.GetType(0), MessageType::NONE);
  EXPECT_EQ(s.GetType(9), MessageType::NONE);
  const MessageRecord zero{};
  EXPECT_EQ(std::memcmp(&s.Records()[1], &zero, sizeof zero), 0);
  EXPECT_EQ(s.GetRollDirection(1), RollDirection::LEFT);
  EXPECT_EQ(s.GetRay(1), 0);
  EXPECT_EQ(s.GetRollSpeedStep(1), 4);
}

TEST(MessageStoreOperations, SettersOnAValidRow) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.AddMessage(MessageType::TEXT);
  struct DirectionCase {
    int choice;
    int expected;
  } directions[] = {{1, RollDirection::UP},     {2, RollDirection::DOWN},
                    {3, RollDirection::LEFT},   {4, RollDirection::RIGHT},
                    {5, RollDirection::STABLE}, {0, RollDirection::STABLE},
                    {6, RollDirection::STABLE}};
  for (const DirectionCase& c : directions) {
    s.SetRollDirection(1, c.choice);
    EXPECT_EQ(s.GetRollDirection(1), c.expected) << c.choice;
  }
  s.ToggleRay(1);
  EXPECT_EQ(s.GetRay(1), 1);
  s.ToggleRay(1);
  EXPECT_EQ(s.GetRay(1), 0);
  s.SetRollSpeedStep(1, 8);
  EXPECT_EQ(s.Records()[0].rollSpeed, 100);
  EXPECT_EQ(s.GetRollSpeedStep(1), 8);
  s.SetRollSpeedStep(1, 0);
  s.SetRollSpeedStep(1, 9);
  EXPECT_EQ(s.GetRollSpeedStep(1), 8);
  MessageRecord odd = s.Records()[0];
  odd.rollSpeed = 450;
  s.SetRecord(1, odd);
  EXPECT_EQ(s.GetRollSpeedStep(1), -1);
}

TEST(MessageStoreOperations, EqualRollSpeedsReportTheLowerStep) {
  StoreFixture f(
      "[VellumorInformation]\nRollSpeed2=300\n"
      "[MessageInformation]\nMessageTotalNumber=1\nMessageRollSpeed1=300\nMessageType1=TEXT\n");
  EXPECT_EQ(f.store->GetRollSpeedStep(1), 2);
}

TEST(MessageStoreOperations, CycleBrightnessWraps) {
  StoreFixture f;
  MessageStore& s = *f.store;
  std::vector<int> levels;
  for (int i = 0; i < 4; ++i) {
    s.CycleBrightness();
    levels.push_back(s.GetBrightnessLevel());
  }
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 0, 1}));
}

// What the player reads at each cue: the path as it is now, not as it was when playback began.
TEST(MessageStoreOperations, VoicesGiveTheCurrentPathAndNothingOutOfRange) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.AppendMessage(Text("a"));
  s.AddMessage(MessageType::BITMAP);
  const PlaybackSnapshot snapshot = s.Snapshot();
  s.WriteText(1, RecordText::VoiceFile, 0, "Resource\\a.wav");
  s.WriteText(2, RecordText::PictureVoiceFile, 12, "Resource\\p12.wav");
  EXPECT_STREQ(snapshot.records[0].voiceFile, "");  // the snapshot keeps what it copied
  EXPECT_EQ(snapshot.count, 2);
  struct Case {
    int index, voiceNumber;
    const char* path;
  } cases[] = {{0, 0, "Resource\\a.wav"},
               {1, 12, "Resource\\p12.wav"},
               {1, 1, ""},
               {-1, 0, ""},
               {8, 0, ""},
               {1, 13, ""},
               {0, -1, ""}};
  for (const Case& c : cases) {
    char path[kPathSize];
    std::memset(path, 'x', sizeof path);
    s.Voices().CopyVoicePath(c.index, c.voiceNumber, path);
    EXPECT_STREQ(path, c.path) << c.index << " " << c.voiceNumber;
  }
}

TEST(MessageStoreOperations, TextAccessorsCutAndRefuse) {
  StoreFixture f;
  MessageStore& s = *f.store;
  s.WriteText(1, RecordText::Content, 0, std::string(300, 'c'));
  s.WriteText(2, RecordText::VoiceFile, 0, std::string(300, 'v'));
  s.WriteText(3, RecordText::PictureFile, 12, std::string(300, 'p'));
  s.WriteText(3, RecordText::PictureVoiceFile, 1, "sound.wav");
  EXPECT_EQ(std::strlen(s.Records()[0].content), 255u);
  EXPECT_EQ(std::strlen(s.Records()[1].voiceFile), 259u);
  EXPECT_EQ(std::strlen(s.Records()[2].pictures[11].pictureFile), 259u);
  EXPECT_EQ(s.ReadText(3, RecordText::PictureVoiceFile, 1), "sound.wav");
  EXPECT_EQ(s.ReadText(1, RecordText::Content), std::string(255, 'c'));

  // Invalid rows and slots read as empty and write nothing.
  s.WriteText(0, RecordText::Content, 0, "x");
  s.WriteText(9, RecordText::Content, 0, "x");
  s.WriteText(3, RecordText::PictureFile, 0, "x");
  s.WriteText(3, RecordText::PictureFile, 13, "x");
  EXPECT_EQ(s.ReadText(9, RecordText::Content), "");
  EXPECT_EQ(s.ReadText(3, RecordText::PictureFile, 13), "");
  EXPECT_EQ(s.ReadText(3, RecordText::PictureFile, 1), "");
  EXPECT_EQ(s.Records()[2].pictures[0].pictureFile[0], '\0');
}

}  // namespace
}  // namespace vellumor
