// What a save must never do: commit copies under a settings file it could not write, erase rows
// the load could not read, cut a text, widen a file's permissions or fill the disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "StoreTestSupport.h"
#include "platform/IniFile.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;
using namespace std::string_literals;

IniFile Settings(const testing::TempProgramFolder& folder) {
  IniFile ini;
  ini.Parse(folder.Read("LED.ini"));
  return ini;
}

std::string Key(const IniFile& ini, const std::string& key) {
  return ini.Get("MessageInformation", key);
}

mode_t Mode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every file under a folder with its bytes and mode.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (!entry.is_regular_file()) {
      files[relative] = "<not a file>";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[relative] =
        std::to_string(Mode(entry.path())) + ":" +
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Two picture rows whose files sit in Resource under their generated names. Removing row 1
// makes the save stage row 2's picture under row 1's name, so a commit under the old LED.ini
// would destroy row 1's picture while the old file still names it.
const char* const kTwoPictureRows =
    "[MessageInformation]\r\nMessageTotalNumber=2\r\n"
    "MessageType1=BITMAP\r\nBitmapMessageName1=One\r\n"
    "BitmapMessage1_PictureFile1=Resource\\BitmapMessage1_PictureFile1.bmp\r\n"
    "MessageType2=BITMAP\r\nBitmapMessageName2=Two\r\n"
    "BitmapMessage2_PictureFile1=Resource\\BitmapMessage2_PictureFile1.bmp\r\n";

struct WriteFailure {
  const char* name;
  std::function<void(const testing::TempProgramFolder&)> arrange;
  std::function<void(const testing::TempProgramFolder&)> undo;
  const char* reason;
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class FailedSettingsWrite : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(FailedSettingsWrite, CommitsNothingAndSaysWhichFileAndWhy) {
  StoreFixture f(kTwoPictureRows);
  f.folder.Write("Resource/BitmapMessage1_PictureFile1.bmp", "picture one");
  f.folder.Write("Resource/BitmapMessage2_PictureFile1.bmp", "picture two");
  f.folder.Write("Resource/unrelated.wav", std::string(70000, 'u'));
  fs::permissions(f.folder / "Resource/unrelated.wav",
                  fs::perms::owner_read | fs::perms::owner_write);
  f.folder.Write("outside/new.wav", "new sound");
  const std::string oldSettings = f.folder.Read("LED.ini");
  const auto before = Snapshot(f.folder / "Resource");

  ASSERT_EQ(f.store->RemoveMessage(1), 1);
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(2, RecordText::VoiceFile, 0, (f.folder / "outside/new.wav").string());
  GetParam().arrange(f.folder);
  const bool saved = f.store->Save();
  GetParam().undo(f.folder);

  EXPECT_FALSE(saved);
  EXPECT_EQ(Snapshot(f.folder / "Resource"), before);
  EXPECT_EQ(f.folder.Read("LED.ini"), oldSettings);
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder / "TempResource")));
  // The records keep the paths they had, so the next save tries again.
  EXPECT_EQ(f.store->ReadText(1, RecordText::PictureFile, 1),
            "Resource\\BitmapMessage2_PictureFile1.bmp");
  EXPECT_EQ(f.store->ReadText(2, RecordText::VoiceFile), (f.folder / "outside/new.wav").string());
  EXPECT_EQ(f.prompt.Texts(),
            (std::vector<std::string>{"Can not write " + (f.folder / "LED.ini").string() + ": " +
                                      GetParam().reason + "! Nothing was saved."}));

  // Once the cause is gone the same messages are saved whole.
  f.prompt.Clear();
  ASSERT_TRUE(f.store->Save());
  EXPECT_EQ(f.folder.Read("Resource/BitmapMessage1_PictureFile1.bmp"), "picture two");
  EXPECT_EQ(Key(Settings(f.folder), "TextMessageVoiceFile2"),
            "Resource\\TextMessageVoiceFile2.wav");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSettingsWrite,
    ::testing::Values(WriteFailure{"FolderInTheWay",
                                   [](const testing::TempProgramFolder& folder) {
                                     fs::create_directory(folder / "LED.ini.new");
                                   },
                                   [](const testing::TempProgramFolder& folder) {
                                     fs::remove(folder / "LED.ini.new");
                                   },
                                   "Is a directory"},
                      // A full disk, as far as this process can tell: writes beyond the limit fail.
                      // The media copies are smaller than the limit, the settings file is not.
                      WriteFailure{"DiskFull",
                                   [](const testing::TempProgramFolder&) {
                                     std::signal(SIGXFSZ, SIG_IGN);
                                     rlimit limit{};
                                     ::getrlimit(RLIMIT_FSIZE, &limit);
                                     limit.rlim_cur = 1000;
                                     ::setrlimit(RLIMIT_FSIZE, &limit);
                                   },
                                   [](const testing::TempProgramFolder&) {
                                     rlimit limit{};
                                     ::getrlimit(RLIMIT_FSIZE, &limit);
                                     limit.rlim_cur = limit.rlim_max;
                                     ::setrlimit(RLIMIT_FSIZE, &limit);
                                   },
                                   "File too large"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct LossyCase {
  const char* name;
  std::string bytes;
  int loaded;          // rows the rules load
  const char* reason;  // part of the notice
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

const std::string kTwoTextRows =
    "[MessageInformation]\r\nMessageTotalNumber=2\r\n"
    "MessageType1=TEXT\r\nTextMessageContent1=first\r\n"
    "MessageType2=TEXT\r\nTextMessageContent2=second\r\n";

class LossyLoad : public ::testing::TestWithParam<LossyCase> {};

TEST_P(LossyLoad, FirstSaveKeepsTheOldFileAsBakAndSaysSoOnce) {
  StoreFixture f(GetParam().bytes);
  EXPECT_EQ(f.store->Count(), GetParam().loaded);
  ASSERT_TRUE(f.store->Save());
  EXPECT_EQ(f.folder.Read("LED.ini.bak"), GetParam().bytes);
  const std::vector<std::string> texts = f.prompt.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], (f.folder / "LED.ini").string() + " could not be read whole (" +
                          GetParam().reason + "); the old file is kept as " +
                          (f.folder / "LED.ini.bak").string() + ".");

  // Said once: the next save neither tells nor replaces the kept file.
  f.folder.Write("LED.ini.bak", "kept");
  f.prompt.Clear();
  ASSERT_TRUE(f.store->Save());
  EXPECT_TRUE(f.prompt.Texts().empty());
  EXPECT_EQ(f.folder.Read("LED.ini.bak"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LossyLoad,
    ::testing::Values(
        LossyCase{"TotalNine", Replaced(kTwoTextRows, "Number=2", "Number=9"), 0,
                  "MessageTotalNumber=9 is out of range"},
        LossyCase{"TotalNegative", Replaced(kTwoTextRows, "Number=2", "Number=-1"), 0,
                  "MessageTotalNumber=-1 is out of range"},
        LossyCase{"TotalHuge", Replaced(kTwoTextRows, "Number=2", "Number=99999999999"), 0,
                  "MessageTotalNumber=99999999999 is out of range"},
        LossyCase{"TypeInOtherCase",
                  Replaced(kTwoTextRows, "MessageType2=TEXT", "MessageType2=text"), 1,
                  "MessageType2=text is not read"},
        // Converted and loaded, but written back in 8 bits.
        LossyCase{"Utf16", Utf16Le(kTwoTextRows), 2, "it is written in UTF-16"},
        LossyCase{"CrOnly", Replaced(kTwoTextRows, "\r\n", "\r"), 2, "its lines end in CR alone"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LossyLoadFile, ReadableFileGetsNoBackup) {
  StoreFixture f("\xEF\xBB\xBF" + kTwoTextRows);
  EXPECT_EQ(f.store->Count(), 2);
  ASSERT_TRUE(f.store->Save());
  EXPECT_FALSE(fs::exists(f.folder / "LED.ini.bak"));
  EXPECT_TRUE(f.prompt.Texts().empty());
}

TEST(LossyLoadFile, CrOnlyFileKeepsItsLineEndsAndItsRows) {
  StoreFixture f(Replaced(kTwoTextRows, "\r\n", "\r"));
  ASSERT_TRUE(f.store->Save());
  const std::string saved = f.folder.Read("LED.ini");
  EXPECT_EQ(saved.find('\n'), std::string::npos);
  f.Reload();
  ASSERT_EQ(f.store->Count(), 2);
  EXPECT_STREQ(f.store->Records()[1].content, "second");
}

TEST(SaveText, LineBreaksInsideATextAreWrittenAsSpaces) {
  StoreFixture f;
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(1, RecordText::Content, 0, "one\rtwo\nthree\r\nfour");
  f.store->AddMessage(MessageType::BITMAP);
  f.store->WriteText(2, RecordText::Content, 0, "name\nrest");
  ASSERT_TRUE(f.store->Save());
  f.Reload();
  EXPECT_STREQ(f.store->Records()[0].content, "one two three  four");
  EXPECT_STREQ(f.store->Records()[1].content, "name rest");
}

TEST(SaveLoad, NegativeRollSpeedsReadAsZero) {
  StoreFixture f(
      "[VellumorInformation]\r\nRollSpeed1=-1\r\nRollSpeed2=-2147483648\r\n"
      "[MessageInformation]\r\nMessageTotalNumber=2\r\n"
      "MessageRollSpeed1=-1\r\nMessageType1=TEXT\r\nMessageRollSpeed2=-2147483648\r\nMessageType2="
      "TEXT\r\n");
  EXPECT_EQ(f.store->RollSpeeds()[0], 0);
  EXPECT_EQ(f.store->RollSpeeds()[1], 0);
  EXPECT_EQ(f.store->Records()[0].rollSpeed, 0);
  EXPECT_EQ(f.store->Records()[1].rollSpeed, 0);
}

TEST(SaveModes, CopiesKeepTheSourcesBitsNoWiderThan0644AndLedIniKeepsItsMode) {
  StoreFixture f(kTwoTextRows);
  const struct {
    const char* name;
    mode_t source;
    mode_t copy;
  } cases[] = {{"private.wav", 0600, 0600}, {"wide.wav", 0777, 0644}, {"readonly.wav", 0444, 0444}};
  int row = 0;
  for (const auto& c : cases) {
    f.folder.Write(std::string("outside/") + c.name, "x");
    ::chmod((f.folder / "outside" / c.name).c_str(), c.source);
    if (++row > f.store->Count()) f.store->AddMessage(MessageType::TEXT);
    f.store->WriteText(row, RecordText::VoiceFile, 0, (f.folder / "outside" / c.name).string());
  }
  ::chmod((f.folder / "LED.ini").c_str(), 0600);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(f.store->Save());
  row = 0;
  for (const auto& c : cases) {
    ++row;
    EXPECT_EQ(Mode(f.folder / ("Resource/TextMessageVoiceFile" + std::to_string(row) + ".wav")),
              c.copy & ~mask)
        << c.name;
  }
  EXPECT_EQ(Mode(f.folder / "LED.ini"), 0600u);
}

TEST(SaveMedia, SparseFilesAreCopiedSparse) {
  StoreFixture f;
  const fs::path source = f.folder / "outside/sparse.bmp";
  f.folder.Write("outside/sparse.bmp", "BM");
  fs::resize_file(source, 64ull << 20);
  {
    std::fstream out(source, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(32 << 20);
    out << "middle";
  }
  f.store->AddMessage(MessageType::BITMAP);
  f.store->WriteText(1, RecordText::PictureFile, 1, source.string());
  ASSERT_TRUE(f.store->Save());
  const fs::path copy = f.folder / "Resource/BitmapMessage1_PictureFile1.bmp";
  ASSERT_EQ(fs::file_size(copy), 64ull << 20);
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, 4ull << 20);
  std::ifstream in(copy, std::ios::binary);
  in.seekg(32 << 20);
  std::string middle(6, '\0');
  in.read(middle.data(), 6);
  EXPECT_EQ(middle, "middle");
}

TEST(SaveMedia, MediaAbove100MbAreCopiedAfterAWarning) {
  StoreFixture f;
  const fs::path big = f.folder / "outside/big.wav";
  f.folder.Write("outside/big.wav", "RIFF");
  fs::resize_file(big, (100ull << 20) + 1);
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(1, RecordText::VoiceFile, 0, big.string());
  ASSERT_TRUE(f.store->Save());
  EXPECT_EQ(fs::file_size(f.folder / "Resource/TextMessageVoiceFile1.wav"), (100ull << 20) + 1);
  EXPECT_EQ(f.prompt.Texts(),
            (std::vector<std::string>{big.string() +
                                      " is larger than 100 MB! Copying it to Resource takes time "
                                      "and disk space."}));
  // Exactly 100 MB passes without a word.
  f.prompt.Clear();
  fs::resize_file(big, 100ull << 20);
  f.store->WriteText(1, RecordText::VoiceFile, 0, big.string());
  ASSERT_TRUE(f.store->Save());
  EXPECT_TRUE(f.prompt.Texts().empty());
}

// A moved media folder: every missing file in one box, and the same box not again until the
// messages change.
TEST(SaveWarnings, GatheredIntoOneBoxAndShownOnceForTheSameMessages) {
  StoreFixture f;
  f.store->AddMessage(MessageType::BITMAP);
  std::string expected;
  for (int k = 1; k <= 12; ++k) {
    const std::string path = "/moved/picture" + std::to_string(k) + ".bmp";
    f.store->WriteText(1, RecordText::PictureFile, k, path);
    expected += (k > 1 ? "\n" : "") + ("Can not open " + path + "!");
  }
  f.store->Save();
  EXPECT_EQ(f.prompt.Texts(), (std::vector<std::string>{expected}));

  f.prompt.Clear();
  f.store->Save();
  f.store->Save();
  EXPECT_TRUE(f.prompt.Texts().empty());

  f.store->WriteText(1, RecordText::Content, 0, "renamed");
  f.store->Save();
  EXPECT_EQ(f.prompt.Texts(), (std::vector<std::string>{expected}));
}

// Reading LED.ini again never writes it: what cannot be read (nothing in it, a pipe, a folder,
// nothing there) leaves the messages as they were, with the reason; a readable file replaces them.
TEST(SettingsReload, KeepsTheMessagesWhenTheFileCannotBeReadAndNeverWrites) {
  const std::string one =
      "[MessageInformation]\nMessageTotalNumber=1\nMessageType1=TEXT\nTextMessageContent1=One\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"empty", [](const fs::path& p) { std::ofstream(p) << " \n\r\n"; }, "it is empty"},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "it is not a regular file"},
      {"missing", [](const fs::path&) {}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture f(one);
    const fs::path ini = f.folder / "LED.ini";
    fs::remove(ini);
    c.make(ini);
    std::string why;
    EXPECT_FALSE(f.store->Reload(why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(f.store->Count(), 1);
    EXPECT_EQ(f.store->ReadText(1, RecordText::Content), "One");
    EXPECT_FALSE(fs::exists(f.folder / "LED.ini.bak"));
    EXPECT_FALSE(fs::exists(f.folder / "LED.ini.new"));
  }
  StoreFixture f(one);
  const std::string two =
      "[MessageInformation]\nMessageTotalNumber=2\nMessageType1=TEXT\n"
      "TextMessageContent1=A\nMessageType2=TEXT\nTextMessageContent2=B\n";
  f.folder.Write("LED.ini", two);
  std::string why;
  EXPECT_TRUE(f.store->Reload(why));
  EXPECT_EQ(f.store->Count(), 2);
  EXPECT_EQ(f.store->SavedSnapshot().count, 2);
  EXPECT_EQ(f.folder.Read("LED.ini"), two);
}

}  // namespace
}  // namespace vellumor
