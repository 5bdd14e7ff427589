#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "StoreTestSupport.h"

namespace vellumor {
namespace {

using testing::StoreFixture;
using namespace std::string_literals;

std::vector<int> Speeds(const MessageStore& s) {
  return std::vector<int>(s.RollSpeeds(), s.RollSpeeds() + 8);
}

const std::vector<int> kDefaultSpeeds{800, 700, 600, 500, 400, 300, 200, 100};

struct LoadCase {
  const char* name;
  std::string ini;
  std::function<void(const MessageStore&)> check;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, LoadsWhatTheRulesMakeOfTheFile) {
  StoreFixture f(GetParam().ini);
  GetParam().check(*f.store);
}

const char* const kThreeMessages =
    "[MessageInformation]\r\n"
    "MessageTotalNumber=3\r\n"
    "MessageBrightness=2\r\n"
    "MessageRay1=1\r\nMessageRollSpeed1=200\r\nMessageRollDirection1=RIGHT\r\nMessageType1=TEXT\r\n"
    "TextMessageContent1=Hello "
    "world\r\nTextMessageVoiceFile1=Resource\\TextMessageVoiceFile1.wav\r\n"
    "MessageRollDirection2=UP\r\nMessageType2=BITMAP\r\nBitmapMessageName2=Logo\r\n"
    "BitmapMessage2_PictureFile1=Resource\\BitmapMessage2_PictureFile1.bmp\r\n"
    "BitmapMessage2_VoiceFile1=C:\\a.wav\r\nBitmapMessage2_PictureFile12=x.jpg\r\n"
    "MessageRay3=7\r\nMessageRollSpeed3=450\r\nMessageRollDirection3=DOWN\r\nMessageType3=TEXT\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"ThreeMessagesWithCarries", kThreeMessages,
                 [](const MessageStore& s) {
                   ASSERT_EQ(s.Count(), 3);
                   EXPECT_EQ(s.BitmapCount(), 1);
                   EXPECT_EQ(s.GetBrightnessLevel(), 2);
                   const MessageRecord& a = s.Records()[0];
                   EXPECT_EQ(a.type, MessageType::TEXT);
                   EXPECT_EQ(a.ray, 1);
                   EXPECT_EQ(a.rollSpeed, 200);
                   EXPECT_EQ(a.rollDirection, RollDirection::RIGHT);
                   EXPECT_EQ(a.brightness, 2);
                   EXPECT_STREQ(a.content, "Hello world");
                   EXPECT_STREQ(a.voiceFile, "Resource\\TextMessageVoiceFile1.wav");
                   // Row 2 has neither ray nor speed: both carry over from row 1.
                   const MessageRecord& b = s.Records()[1];
                   EXPECT_EQ(b.type, MessageType::BITMAP);
                   EXPECT_EQ(b.ray, 1);
                   EXPECT_EQ(b.rollSpeed, 200);
                   EXPECT_EQ(b.rollDirection, RollDirection::UP);
                   EXPECT_STREQ(b.content, "Logo");
                   EXPECT_STREQ(b.pictures[0].pictureFile,
                                "Resource\\BitmapMessage2_PictureFile1.bmp");
                   EXPECT_STREQ(b.pictures[0].voiceFile, "C:\\a.wav");
                   EXPECT_STREQ(b.pictures[11].pictureFile, "x.jpg");
                   EXPECT_EQ(b.pictureCount, 0);
                   EXPECT_EQ(b.pictures[0].pictureIndex, 0);
                   // Row 3: ray 7 is off, 450 is no table value and becomes step 4.
                   EXPECT_EQ(s.Records()[2].ray, 0);
                   EXPECT_EQ(s.Records()[2].rollSpeed, 500);
                   EXPECT_EQ(s.Records()[2].rollDirection, RollDirection::DOWN);
                 }},
        LoadCase{
            "NoneTypeEndsTheLoad",
            "[MessageInformation]\nMessageTotalNumber=3\nMessageType1=TEXT\nTextMessageContent1=a\n"
            "MessageType2=NONE\nMessageType3=TEXT\n",
            [](const MessageStore& s) {
              EXPECT_EQ(s.Count(), 1);
              EXPECT_EQ(s.Records()[1].type, MessageType::NONE);
            }},
        LoadCase{
            "LowerCaseTypeEndsTheLoadAtOnce",
            "[MessageInformation]\nMessageTotalNumber=2\nMessageType1=text\nMessageType2=TEXT\n",
            [](const MessageStore& s) { EXPECT_EQ(s.Count(), 0); }},
        LoadCase{"MissingTypeEndsTheLoad",
                 "[MessageInformation]\nMessageTotalNumber=2\nMessageType2=TEXT\n",
                 [](const MessageStore& s) { EXPECT_EQ(s.Count(), 0); }},
        LoadCase{"LowerCaseDirectionIsStable",
                 "[MessageInformation]\nMessageTotalNumber=2\nMessageType1="
                 "TEXT\nMessageRollDirection1=left\n"
                 "MessageType2=TEXT\nMessageRollDirection2=STABLE\n",
                 [](const MessageStore& s) {
                   EXPECT_EQ(s.Records()[0].rollDirection, RollDirection::STABLE);
                   EXPECT_EQ(s.Records()[1].rollDirection, RollDirection::STABLE);
                 }},
        LoadCase{"FirstMessageWithoutSpeedGetsStepFour",
                 "[MessageInformation]\nMessageTotalNumber=1\nMessageType1=TEXT\n",
                 [](const MessageStore& s) {
                   EXPECT_EQ(s.Records()[0].rollSpeed, 500);
                   EXPECT_EQ(s.Records()[0].ray, 0);
                   EXPECT_EQ(s.Records()[0].rollDirection, RollDirection::STABLE);
                 }},
        LoadCase{"ZeroInTheTableKeepsAMissingFirstSpeedAtZero",
                 "[VellumorInformation]\nRollSpeed8=0\n[MessageInformation]\nMessageTotalNumber="
                 "1\nMessageType1=TEXT\n",
                 [](const MessageStore& s) { EXPECT_EQ(s.Records()[0].rollSpeed, 0); }},
        LoadCase{
            "TotalOfNineLoadsNoMessagesButKeepsTuning",
            "[VellumorInformation]\nRollSpeed1=900\nRollSpeed8=50\nLowBrightness="
            "10\nMiddleBrightness=20\n"
            "HighBrightness=30\n[MessageInformation]\nMessageTotalNumber=9\nMessageBrightness=20\n"
            "MessageType1=TEXT\n",
            [](const MessageStore& s) {
              EXPECT_EQ(s.Count(), 0);
              EXPECT_EQ(Speeds(s), (std::vector<int>{900, 700, 600, 500, 400, 300, 200, 50}));
              EXPECT_EQ(s.LowBrightness(), 10);
              EXPECT_EQ(s.MiddleBrightness(), 20);
              EXPECT_EQ(s.HighBrightness(), 30);
              EXPECT_EQ(s.GetBrightnessLevel(), 1);
            }},
        LoadCase{"TotalOfMinusOneLoadsNoMessages",
                 "[VellumorInformation]\nRollSpeed3=-5\n[MessageInformation]\nMessageTotalNumber=-"
                 "1\nMessageType1=TEXT\n",
                 [](const MessageStore& s) {
                   EXPECT_EQ(s.Count(), 0);
                   EXPECT_EQ(s.RollSpeeds()[2], 0);  // no negative waits
                 }},
        LoadCase{"TotalThatIsNoNumberLoadsNoMessages",
                 "[MessageInformation]\nMessageTotalNumber=two\nMessageType1=TEXT\n",
                 [](const MessageStore& s) { EXPECT_EQ(s.Count(), 0); }},
        LoadCase{"EqualLowAndMiddleCodesFallBack",
                 "[VellumorInformation]\nLowBrightness=5\nMiddleBrightness=5\nHighBrightness=9\n"
                 "[MessageInformation]\nMessageBrightness=5\n",
                 [](const MessageStore& s) {
                   EXPECT_EQ(s.LowBrightness(), 0);
                   EXPECT_EQ(s.MiddleBrightness(), 1);
                   EXPECT_EQ(s.HighBrightness(), 2);
                   EXPECT_EQ(s.GetBrightnessLevel(), 0);
                 }},
        LoadCase{"HighCodeOf200IsMinus56AndFallsBack",
                 "[VellumorInformation]\nHighBrightness=200\n[MessageInformation]"
                 "\nMessageBrightness=2\n",
                 [](const MessageStore& s) {
                   EXPECT_EQ(s.HighBrightness(), 2);
                   EXPECT_EQ(s.GetBrightnessLevel(), 2);
                 }},
        LoadCase{
            "CodesKeepTheLowEightBitsSigned",
            "[VellumorInformation]\nLowBrightness=-300\nMiddleBrightness=257\nHighBrightness=127\n"
            "[MessageInformation]\nMessageBrightness=1\n",
            [](const MessageStore& s) {
              EXPECT_EQ(s.LowBrightness(), -44);  // -300 & 0xFF = 0xD4
              EXPECT_EQ(s.MiddleBrightness(), 1);
              EXPECT_EQ(s.HighBrightness(), 127);
              EXPECT_EQ(s.GetBrightnessLevel(), 1);
            }},
        LoadCase{"UnknownMessageBrightnessIsLevelZero",
                 "[MessageInformation]\nMessageBrightness=7\n",
                 [](const MessageStore& s) { EXPECT_EQ(s.GetBrightnessLevel(), 0); }},
        LoadCase{"EmptyValuesAreMissing",
                 "[VellumorInformation]\nRollSpeed1=\nLowBrightness=\n[MessageInformation]"
                 "\nMessageTotalNumber=1\n"
                 "MessageType1=TEXT\nMessageRay1=\nMessageRollSpeed1=\n",
                 [](const MessageStore& s) {
                   EXPECT_EQ(Speeds(s), kDefaultSpeeds);
                   EXPECT_EQ(s.LowBrightness(), 0);
                   EXPECT_EQ(s.Records()[0].rollSpeed, 500);
                 }},
        LoadCase{
            "DamagedFileLoadsNothingAndKeepsDefaults",
            "\x00\x01[[[]]]==\xff\xfe\n=\n[\n]\n[MessageInformation]\x00\nMessageTotalNumber=1\n"s,
            [](const MessageStore& s) {
              EXPECT_EQ(s.Count(), 0);
              EXPECT_EQ(Speeds(s), kDefaultSpeeds);
            }},
        LoadCase{
            "LongValuesAreCutTo255",
            "[MessageInformation]\nMessageTotalNumber=1\nMessageType1=TEXT\nTextMessageContent1="
            "01234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
            "67890123456789"
            "01234567890123456789012345678901234567890123456789012345678901234567890123456789012345"
            "67890123456789"
            "0123456789012345678901234567890123456789012345678901234567890123456789\n",
            [](const MessageStore& s) {
              EXPECT_EQ(std::string(s.Records()[0].content).size(), 255u);
            }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SettingsLoadFile, MissingFileKeepsTheDefaults) {
  StoreFixture f;
  EXPECT_EQ(f.store->Count(), 0);
  EXPECT_EQ(Speeds(*f.store), kDefaultSpeeds);
}

TEST(SettingsLoadFile, ShippedFileLoadsItsDemoMessages) {
  testing::TempProgramFolder folder;
  std::filesystem::copy_file(std::filesystem::path(VELLUMOR_SHIPPED_DATA) / "LED.ini",
                             folder / "LED.ini");
  MessageStore store(folder.Str(), nullptr);
  EXPECT_EQ(store.Count(), 2);
  EXPECT_EQ(store.Records()[0].type, MessageType::TEXT);
  EXPECT_EQ(store.GetBrightnessLevel(), 1);
}

}  // namespace
}  // namespace vellumor

namespace vellumor {
namespace {

std::string Fixture(const char* name) {
  std::ifstream in(std::string(VELLUMOR_STORE_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary bytes, NUL bytes, a byte order mark, mixed line endings, duplicates, a 100 kB line and
// a last line without a break: the rules still find what they can, and a save keeps the rest.
TEST(SettingsLoadFile, DamagedFileLoadsWhatTheRulesFindAndSurvivesASave) {
  const std::string damaged = Fixture("damaged.ini");
  ASSERT_GT(damaged.size(), 100000u);
  testing::StoreFixture f(damaged);
  auto check = [](const MessageStore& s) {
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Records()[0].type, MessageType::TEXT);
    EXPECT_STREQ(s.Records()[0].content, "spaced value");
    EXPECT_EQ(s.Records()[0].rollSpeed, 500);
    EXPECT_EQ(s.Records()[1].type, MessageType::BITMAP);
    EXPECT_STREQ(s.Records()[1].content, "Pic");
    EXPECT_EQ(s.RollSpeeds()[0], 750);
    EXPECT_EQ(s.HighBrightness(), 9);
  };
  check(*f.store);
  EXPECT_STREQ(f.store->Records()[1].pictures[0].pictureFile, "\"C:\\quoted path.bmp\"");

  f.store->Save();
  const std::string saved = f.folder.Read("LED.ini");
  EXPECT_NE(saved.find(std::string("\x00\x01\x02"
                                   "binary=\xff\xfe\r\n",
                                   14)),
            std::string::npos);
  EXPECT_NE(saved.find(std::string(100000, 'A') + "=" + std::string(1000, 'B') + "\r\n"),
            std::string::npos);
  EXPECT_NE(saved.find("lone\rCR\rline\r\n"), std::string::npos);
  EXPECT_NE(saved.find("[MessageInformation]\r\nMessageType2=TEXT\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("MessageTotalNumber=8"), saved.rfind("MessageTotalNumber=8"));
  EXPECT_NE(saved.find("HighBrightness=9"), std::string::npos);
  f.Reload();
  check(*f.store);
}

}  // namespace
}  // namespace vellumor
