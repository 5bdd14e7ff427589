#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "platform/IniFile.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

// A prompt that runs a check at the moment a message is shown, to look at the files in the
// middle of a save.
class CallbackPrompt : public UserPrompt {
 public:
  std::function<void(const PromptRequest&)> onAsk;
  std::vector<PromptRequest> requests;
  PromptAnswer Ask(const PromptRequest& request) override {
    requests.push_back(request);
    if (onAsk) onAsk(request);
    return PromptAnswer::Ok;
  }
};

IniFile Settings(const testing::TempProgramFolder& folder) {
  IniFile ini;
  ini.Parse(folder.Read("LED.ini"));
  return ini;
}

std::string Key(const IniFile& ini, const std::string& key) {
  return ini.Get("MessageInformation", key);
}

ino_t Inode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.string().c_str(), &info) == 0 ? info.st_ino : 0;
}

const char* const kShippedStyle =
    "; hand-written comment\r\n"
    "[VellumorInformation]\r\n"
    "RollSpeed1=900\r\n"
    "LowBrightness=10\r\nMiddleBrightness=20\r\nHighBrightness=30\r\n"
    "\r\n"
    "[LocalInformation]\r\n"
    "HelpWebsite=https://example.com/help\r\n"
    "\r\n"
    "[MessageInformation]\r\n"
    "MessageTotalNumber=0\r\n"
    "SomethingElse=kept\r\n";

TEST(SettingsSave, WritesEveryRowAndKeepsTheRestOfTheFile) {
  StoreFixture f(kShippedStyle);
  MessageStore& s = *f.store;
  s.AddMessage(MessageType::TEXT);
  s.WriteText(1, RecordText::Content, 0, "Hello");
  s.ToggleRay(1);
  s.SetRollDirection(1, 4);
  s.AddMessage(MessageType::BITMAP);
  s.AddMessage(MessageType::TEXT);
  s.CycleBrightness();
  s.CycleBrightness();  // high: code 30
  s.Save();

  EXPECT_TRUE(f.prompt.Texts().empty());
  const std::string written = f.folder.Read("LED.ini");
  // Everything before the message section is untouched, byte for byte, and the file keeps CRLF.
  const std::string head(kShippedStyle,
                         std::strstr(kShippedStyle, "[MessageInformation]") - kShippedStyle);
  EXPECT_EQ(written.substr(0, head.size()), head);
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') {
      ASSERT_EQ(written[i - 1], '\r') << "bare LF at " << i;
    }
  }

  const IniFile ini = Settings(f.folder);
  EXPECT_EQ(Key(ini, "SomethingElse"), "kept");
  EXPECT_EQ(Key(ini, "MessageTotalNumber"), "3");
  EXPECT_EQ(Key(ini, "MessageBrightness"), "30");
  EXPECT_EQ(Key(ini, "MessageRay1"), "1");
  EXPECT_EQ(Key(ini, "MessageRollSpeed1"), "500");
  EXPECT_EQ(Key(ini, "MessageRollDirection1"), "RIGHT");
  EXPECT_EQ(Key(ini, "MessageType1"), "TEXT");
  EXPECT_EQ(Key(ini, "TextMessageContent1"), "Hello");
  EXPECT_EQ(Key(ini, "MessageType2"), "BITMAP");
  EXPECT_EQ(Key(ini, "BitmapMessageName2"), "Bitmap1");
  EXPECT_EQ(Key(ini, "MessageRollDirection2"), "LEFT");
  for (int n = 4; n <= 8; ++n) {
    const std::string row = std::to_string(n);
    EXPECT_EQ(Key(ini, "MessageRay" + row), "0");
    EXPECT_EQ(Key(ini, "MessageRollSpeed" + row), "0");
    EXPECT_EQ(Key(ini, "MessageRollDirection" + row), "UP");
    EXPECT_EQ(Key(ini, "MessageType" + row), "NONE");
  }
  // Every content key of every row is in the file, empty where it does not apply.
  for (int n = 1; n <= 8; ++n) {
    const std::string row = std::to_string(n);
    for (const std::string key :
         {"TextMessageContent", "TextMessageVoiceFile", "BitmapMessageName"}) {
      EXPECT_NE(written.find(key + row + "="), std::string::npos) << key << row;
    }
    for (int k = 1; k <= 12; ++k) {
      const std::string slot = "BitmapMessage" + row + "_PictureFile" + std::to_string(k) + "=";
      EXPECT_NE(written.find(slot), std::string::npos) << slot;
    }
  }
  EXPECT_EQ(Key(ini, "TextMessageContent4"), "");
  EXPECT_EQ(Key(ini, "BitmapMessageName1"), "");
  EXPECT_EQ(ini.Get("VellumorInformation", "RollSpeed1"), "900");
  EXPECT_EQ(ini.Get("VellumorInformation", "RollSpeed2"), "");  // defaults are never written
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  EXPECT_FALSE(fs::exists(f.folder / "LED.ini.new"));

  // What was saved loads back.
  f.Reload();
  EXPECT_EQ(f.store->Count(), 3);
  EXPECT_EQ(f.store->GetBrightnessLevel(), 2);
  EXPECT_STREQ(f.store->Records()[0].content, "Hello");
  EXPECT_EQ(f.store->Records()[0].rollDirection, RollDirection::RIGHT);
}

TEST(SettingsSave, NewFileIsCreatedWithCrlf) {
  StoreFixture f;
  f.store->AddMessage(MessageType::TEXT);
  f.store->Save();
  const std::string written = f.folder.Read("LED.ini");
  EXPECT_EQ(written.substr(0, 22), "[MessageInformation]\r\n");
  f.Reload();
  EXPECT_EQ(f.store->Count(), 1);
}

TEST(SettingsSave, PicturesAreCopiedNumberedAndCommitted) {
  StoreFixture f;
  MessageStore& s = *f.store;
  const fs::path pics = f.folder / "outside";
  f.folder.Write("outside/Logo.JPG", "jpeg-1");
  f.folder.Write("outside/b.bmp", "bmp-3");
  f.folder.Write("outside/c.png", "png-4");
  f.folder.Write("outside/v.wav", "wav-1");
  s.AddMessage(MessageType::BITMAP);
  s.WriteText(1, RecordText::PictureFile, 1, (pics / "Logo.JPG").string());
  s.WriteText(1, RecordText::PictureVoiceFile, 1, (pics / "v.wav").string());
  s.WriteText(1, RecordText::PictureFile, 3, (pics / "b.bmp").string());
  s.WriteText(1, RecordText::PictureFile, 4, (pics / "c.png").string());
  s.Save();
  const IniFile ini = Settings(f.folder);
  EXPECT_EQ(Key(ini, "BitmapMessage1_PictureFile1"), "Resource\\BitmapMessage1_PictureFile1.jpg");
  EXPECT_EQ(Key(ini, "BitmapMessage1_VoiceFile1"), "Resource\\BitmapMessage1_VoiceFile1.wav");
  EXPECT_EQ(Key(ini, "BitmapMessage1_PictureFile2"), "");
  EXPECT_EQ(Key(ini, "BitmapMessage1_PictureFile3"), "Resource\\BitmapMessage1_PictureFile3.bmp");
  EXPECT_EQ(Key(ini, "BitmapMessage1_PictureFile4"), "Resource\\BitmapMessage1_PictureFile4.png");
  EXPECT_EQ(f.folder.Read("Resource/BitmapMessage1_PictureFile1.jpg"), "jpeg-1");
  EXPECT_EQ(f.folder.Read("Resource/BitmapMessage1_VoiceFile1.wav"), "wav-1");
  EXPECT_EQ(f.folder.Read("Resource/BitmapMessage1_PictureFile4.png"), "png-4");
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  EXPECT_TRUE(f.prompt.Texts().empty());
}

TEST(SettingsSave, PictureIndexesSkipEmptyAndMissingSlots) {
  StoreFixture f;
  MessageStore& s = *f.store;
  f.folder.Write("outside/1.bmp", "1");
  f.folder.Write("outside/4.bmp", "4");
  f.folder.Write("outside/5.bmp", "5");
  s.AddMessage(MessageType::BITMAP);
  const std::string out = (f.folder / "outside").string();
  s.WriteText(1, RecordText::PictureFile, 1, out + "/1.bmp");
  s.WriteText(1, RecordText::PictureFile, 3, out + "/deleted.bmp");
  s.WriteText(1, RecordText::PictureFile, 4, out + "/4.bmp");
  s.WriteText(1, RecordText::PictureFile, 5, out + "/5.bmp");
  s.Save();

  const MessageRecord& r = s.Records()[0];
  std::vector<int> indexes;
  for (const PictureEntry& p : r.pictures) indexes.push_back(p.pictureIndex);
  EXPECT_EQ(indexes, (std::vector<int>{1, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.pictureCount, 3);
  EXPECT_EQ(f.prompt.Texts(), (std::vector<std::string>{"Can not open " + out + "/deleted.bmp!"}));
  const PromptRequest request = f.prompt.Requests().at(0);
  EXPECT_EQ(request.caption, "Warning");
  EXPECT_EQ(request.buttons, PromptButtons::Ok);
  EXPECT_EQ(request.owner, PromptOwner::None);
  EXPECT_EQ(request.icon, PromptIcon::None);
  // The missing file's key is empty, but the record keeps the path for the next save.
  const IniFile ini = Settings(f.folder);
  EXPECT_EQ(Key(ini, "BitmapMessage1_PictureFile3"), "");
  EXPECT_EQ(s.ReadText(1, RecordText::PictureFile, 3), out + "/deleted.bmp");
  EXPECT_EQ(s.ReadText(1, RecordText::PictureFile, 4), "Resource\\BitmapMessage1_PictureFile4.bmp");
}

TEST(SettingsSave, SecondSaveCopiesNothingAndKeepsTheKeys) {
  StoreFixture f;
  MessageStore& s = *f.store;
  f.folder.Write("outside/tune.wav", "tune");
  s.AddMessage(MessageType::TEXT);
  s.WriteText(1, RecordText::VoiceFile, 0, (f.folder / "outside/tune.wav").string());
  s.Save();
  const fs::path copy = f.folder / "Resource/TextMessageVoiceFile1.wav";
  ASSERT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), "tune");
  const ino_t before = Inode(copy);
  s.Save();
  EXPECT_EQ(Inode(copy), before);
  EXPECT_EQ(Key(Settings(f.folder), "TextMessageVoiceFile1"),
            "Resource\\TextMessageVoiceFile1.wav");
  EXPECT_STREQ(s.Records()[0].voiceFile, "Resource\\TextMessageVoiceFile1.wav");
  EXPECT_TRUE(f.prompt.Texts().empty());
}

TEST(SettingsSave, SwappedRowsTradeTheirSounds) {
  StoreFixture f;
  MessageStore& s = *f.store;
  f.folder.Write("outside/a.wav", "sound-a");
  f.folder.Write("outside/b.wav", "sound-b");
  s.AddMessage(MessageType::TEXT);
  s.WriteText(1, RecordText::VoiceFile, 0, (f.folder / "outside/a.wav").string());
  s.AddMessage(MessageType::TEXT);
  s.WriteText(2, RecordText::VoiceFile, 0, (f.folder / "outside/b.wav").string());
  s.Save();
  ASSERT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), "sound-a");

  ASSERT_TRUE(s.SwapRows(2, 1));
  s.Save();
  EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), "sound-b");
  EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile2.wav"), "sound-a");
  EXPECT_STREQ(s.Records()[0].voiceFile, "Resource\\TextMessageVoiceFile1.wav");
  EXPECT_STREQ(s.Records()[1].voiceFile, "Resource\\TextMessageVoiceFile2.wav");
  EXPECT_TRUE(f.prompt.Texts().empty());
}

struct MediaPathCase {
  const char* name;
  std::string file;     // created under the program folder ("" for none)
  std::string stored;   // the path in the record; "@" stands for the program folder
  std::string key;      // expected key value ("" for empty)
  std::string message;  // expected prompt ("" for none); "%s" stands for the stored path
};

void PrintTo(const MediaPathCase& c, std::ostream* os) { *os << c.name; }

class SettingsSaveMediaPath : public ::testing::TestWithParam<MediaPathCase> {};

TEST_P(SettingsSaveMediaPath, VoiceFileOfRowOne) {
  const MediaPathCase& c = GetParam();
  StoreFixture f;
  if (!c.file.empty()) f.folder.Write(c.file, "data");
  std::string stored = c.stored;
  if (stored.rfind("@", 0) == 0) stored = f.folder.Str() + stored.substr(1);
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(1, RecordText::VoiceFile, 0, stored);
  f.store->Save();
  EXPECT_EQ(Key(Settings(f.folder), "TextMessageVoiceFile1"), c.key);
  std::vector<std::string> expected;
  if (!c.message.empty()) {
    std::string text = c.message;
    text.replace(text.find("%s"), 2, stored);
    expected.push_back(text);
  }
  EXPECT_EQ(f.prompt.Texts(), expected);
  if (!c.key.empty() && c.key.rfind("Resource\\", 0) == 0) {
    EXPECT_EQ(f.folder.Read("Resource/" + c.key.substr(9)), "data");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSaveMediaPath,
    ::testing::Values(
        // The extension comes from the file name: a dot in a folder name does not count.
        MediaPathCase{"DotInFolderName", "my.music/tune", "@/my.music/tune",
                      "Resource\\TextMessageVoiceFile1.wav", ""},
        MediaPathCase{"UpperCaseExtensionLowered", "x/Song.MP3", "@/x/Song.MP3",
                      "Resource\\TextMessageVoiceFile1.mp3", ""},
        MediaPathCase{"RelativeWithBackslashes", "sub/dir/a.wav", "sub\\dir\\a.wav",
                      "Resource\\TextMessageVoiceFile1.wav", ""},
        // A network path has no colon: it is relative to the program folder and not found there.
        MediaPathCase{"NetworkPathIsRelative", "", "\\\\server\\share\\a.wav", "",
                      "Can not open %s!"},
        MediaPathCase{"MissingFile", "", "@/nothing.wav", "", "Can not open %s!"},
        MediaPathCase{"FolderIsNoFile", "folder.wav/inner", "@/folder.wav", "", "Can not open %s!"},
        MediaPathCase{"DeviceIsNoFile", "", "/dev/zero", "", "Can not open %s!"},
        // A copy whose generated name cannot be stored fails like any other copy: the key keeps
        // the old path.
        MediaPathCase{"CopyFailsKeyKeepsOldPath", "x/a." + std::string(240, 'e'),
                      "x\\a." + std::string(240, 'e'), "x\\a." + std::string(240, 'e'),
                      "Can not copy %s to Resource!"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SettingsSave, FailedCopyKeepsThePathAndStillCountsThePicture) {
  StoreFixture f;
  const std::string name = "a." + std::string(230, 'e');
  f.folder.Write("x/" + name, "data");
  const std::string stored = "x\\" + name;
  f.store->AddMessage(MessageType::BITMAP);
  f.store->WriteText(1, RecordText::PictureFile, 2, stored);
  f.store->Save();
  EXPECT_EQ(f.prompt.Texts(),
            (std::vector<std::string>{"Can not copy " + stored + " to Resource!"}));
  EXPECT_EQ(f.store->ReadText(1, RecordText::PictureFile, 2), stored);
  EXPECT_EQ(Key(Settings(f.folder), "BitmapMessage1_PictureFile2"), stored);
  EXPECT_EQ(f.store->Records()[0].pictures[1].pictureIndex, 1);
  EXPECT_EQ(f.store->Records()[0].pictureCount, 1);
}

TEST(SettingsSave, LeftOverStagingFolderStopsTheSaveBeforeAnyWrite) {
  StoreFixture f(kShippedStyle);
  f.folder.Write("outside/a.wav", "a");
  fs::create_directory(f.folder / "TempResource");
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(1, RecordText::VoiceFile, 0, (f.folder / "outside/a.wav").string());
  f.store->Save();
  EXPECT_EQ(f.prompt.Texts(),
            (std::vector<std::string>{"Can not create temp resource directory!"}));
  EXPECT_EQ(f.folder.Read("LED.ini"), kShippedStyle);
  EXPECT_TRUE(fs::is_empty(f.folder / "Resource"));
  EXPECT_TRUE(fs::is_empty(f.folder / "TempResource"));
  EXPECT_EQ(f.store->ReadText(1, RecordText::VoiceFile), (f.folder / "outside/a.wav").string());
}

TEST(SettingsSave, SettingsFileIsReplacedWholeAfterTheCopiesAndBeforeTheCommit) {
  testing::TempProgramFolder folder;
  folder.Write("LED.ini", kShippedStyle);
  folder.Write("outside/a.wav", "a");
  CallbackPrompt prompt;
  MessageStore store(folder.Str(), ReportTo(&prompt));
  store.AddMessage(MessageType::TEXT);
  store.WriteText(1, RecordText::VoiceFile, 0, (folder / "outside/missing.wav").string());
  store.AddMessage(MessageType::TEXT);
  store.WriteText(2, RecordText::VoiceFile, 0, (folder / "outside/a.wav").string());
  // Without a resource folder the commit fails, after the settings write.
  fs::remove_all(folder / "Resource");

  std::vector<std::string> seen;
  prompt.onAsk = [&](const PromptRequest&) { seen.push_back(folder.Read("LED.ini")); };
  EXPECT_FALSE(store.Save());
  // The save's messages come as one box at its end, in the order they arose.
  ASSERT_EQ(prompt.requests.size(), 1u);
  const std::string staged = folder.Str() + "/TempResource/TextMessageVoiceFile2.wav";
  const std::string final = folder.Str() + "/Resource/TextMessageVoiceFile2.wav";
  EXPECT_EQ(prompt.requests[0].text, "Can not open " + (folder / "outside/missing.wav").string() +
                                         "!\n" + "Move " + staged + " to " + final + " failed!\n" +
                                         "Can not delete temp resource directory!");
  EXPECT_EQ(prompt.requests[0].caption, "Warning");
  // When the commit fails, the new file is already in place, complete.
  EXPECT_EQ(seen[0], folder.Read("LED.ini"));
  IniFile ini;
  ini.Parse(seen[0]);
  EXPECT_EQ(ini.Get("MessageInformation", "TextMessageVoiceFile2"),
            "Resource\\TextMessageVoiceFile2.wav");
  EXPECT_EQ(ini.Get("MessageInformation", "MessageType8"), "NONE");
  // The staged copy waits with its marker, and every later save stops at its first step.
  EXPECT_EQ(folder.Read("TempResource/TextMessageVoiceFile2.wav"), "a");
  prompt.requests.clear();
  prompt.onAsk = nullptr;
  EXPECT_FALSE(store.Save());
  ASSERT_EQ(prompt.requests.size(), 1u);
  EXPECT_EQ(prompt.requests[0].text, "Can not create temp resource directory!");
}

TEST(SettingsSave, FailedRenameLeavesNoTemporaryBehind) {
  StoreFixture f(kShippedStyle);
  // The rename target is a folder now, so the rename fails after the temporary is written.
  fs::remove(f.folder / "LED.ini");
  fs::create_directory(f.folder / "LED.ini");
  f.folder.Write("LED.ini/keep", "x");
  f.store->AddMessage(MessageType::TEXT);
  f.store->Save();
  EXPECT_TRUE(fs::is_directory(f.folder / "LED.ini"));
  EXPECT_EQ(f.folder.Read("LED.ini/keep"), "x");
  EXPECT_FALSE(fs::exists(f.folder / "LED.ini.new"));
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
}

TEST(SettingsSave, ContentLongerThanTheFieldIsNeverWrittenPastIt) {
  StoreFixture f;
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(1, RecordText::Content, 0, std::string(400, 'z'));
  f.store->Save();
  EXPECT_EQ(Key(Settings(f.folder), "TextMessageContent1"), std::string(255, 'z'));
}

}  // namespace
}  // namespace vellumor
