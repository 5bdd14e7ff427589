// The program killed in the middle of a save, then started again: LED.ini is whole, the
// staging folder left behind is recovered at the start, and the next save works.
//
// A save copies a message's sound into TempResource before it replaces LED.ini, and moves the
// copies into Resource/ after. A sound of several hundred megabytes of data (not sparse: the
// holes of a sparse file are copied as holes, in no time) makes the copy take long enough to
// kill the program during it; with Resource/
// on another file system (a folder in /dev/shm linked in its place) the move becomes a copy
// too, which opens the moment after LED.ini was replaced and before the commit ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "E2eFixtures.h"
#include "E2eMedia.h"

namespace vellumor::e2e {
namespace {

constexpr uintmax_t kLargeSound = 600u << 20;

class CrashRecoveryTest : public CompleteProgramTest {
 protected:
  void SetUp() override {
    CompleteProgramTest::SetUp();
    if (HasFatalFailure()) return;
    START_DISPLAY(false);
    media_ = ProgramFolder().parent_path() / "media";
    fs::create_directories(media_);
    sound_ = media_ / "Long voice.wav";
    const int fd = ::open(sound_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string header = WavFile();
    ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    const std::string block(1u << 20, '\x55');
    for (uintmax_t written = header.size(); written < kLargeSound;) {
      const size_t n =
          static_cast<size_t>(std::min<uintmax_t>(block.size(), kLargeSound - written));
      ASSERT_EQ(::write(fd, block.data(), n), static_cast<ssize_t>(n));
      written += n;
    }
    ::close(fd);

    std::string ini = ReadProgramFile("LED.ini");
    ini = ini.substr(0, ini.find("[MessageInformation]"));
    ini +=
        "[MessageInformation]\nMessageTotalNumber=1\nMessageBrightness=1\n"
        "MessageRay1=0\nMessageRollSpeed1=200\nMessageRollDirection1=LEFT\nMessageType1=TEXT\n"
        "TextMessageContent1=Hi\nTextMessageVoiceFile1=" +
        sound_.string() + "\n";
    WriteProgramFile("LED.ini", ini);
    original_ = ini;
  }

  void TearDown() override {
    E2eTest::TearDown();
    std::error_code ignored;
    if (!otherFileSystem_.empty()) fs::remove_all(otherFileSystem_, ignored);
  }

  fs::path Staging() const { return ProgramFolder() / "TempResource"; }
  fs::path StagedSound() const { return Staging() / "TextMessageVoiceFile1.wav"; }
  fs::path ResourceSound() const {
    return ProgramFolder() / "Resource" / "TextMessageVoiceFile1.wav";
  }

  // Polls `done` every few milliseconds until it holds or the deadline passes.
  template <typename Done>
  static bool WaitUntil(Done done, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  static uintmax_t SizeOf(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
  }

  // Moves Resource/ to a folder on /dev/shm and links it back in its place. False when the
  // machine has no /dev/shm on a file system of its own.
  bool PutResourceOnAnotherFileSystem() {
    struct stat shm {
    }, program{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(ProgramFolder().c_str(), &program) != 0 ||
        shm.st_dev == program.st_dev) {
      return false;
    }
    std::string pattern = "/dev/shm/vellumor-e2e-resource-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    otherFileSystem_ = pattern;
    const fs::path resource = ProgramFolder() / "Resource";
    for (const auto& entry : fs::directory_iterator(resource))
      fs::copy(entry.path(), otherFileSystem_ / entry.path().filename(),
               fs::copy_options::recursive);
    fs::remove_all(resource);
    fs::create_directory_symlink(otherFileSystem_, resource);
    return true;
  }

  // The second start, with the board unplugged so that nothing is saved by itself: the start
  // recovers the staging folder before the window appears. Then the board is plugged in, which
  // saves and plays; returns when LED.ini was replaced and the text reached the board.
  void RestartAndSaveAgain(const std::string& expectedLedIni) {
    Board().Unplug();
    fs::remove(PromptLog());
    auto& second = StartProgram();
    ASSERT_FALSE(WaitForMainWindow(20s).empty()) << "the second start did not come up";
    EXPECT_FALSE(fs::exists(Staging())) << "the staging folder was not recovered at the start";
    EXPECT_FALSE(fs::exists(ProgramFolder() / "LED.ini.new"));
    EXPECT_EQ(ReadProgramFile("LED.ini"), expectedLedIni) << "the start must not rewrite LED.ini";
    afterRecovery_ = SizeOf(ResourceSound());

    const ino_t before = Inode(ProgramFolder() / "LED.ini");
    const size_t reportsBefore = Board().Reports().size();
    Board().Plug();
    EXPECT_TRUE(WaitUntil([&] { return Inode(ProgramFolder() / "LED.ini") != before; }, 30s))
        << "the save after the board was plugged in did not replace LED.ini";
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Staging()); }, 30s))
        << "the save did not finish its commit";
    const auto hi =
        LeftScroll(TextStrip((ProgramFolder() / "VellumorFont.txt").string(), "Hi", 21));
    const bool played = Board().WaitFor(
        [&](const std::vector<ReceivedReport>& reports) {
          const std::vector<ReceivedReport> after(
              reports.begin() + static_cast<long>(reportsBefore), reports.end());
          const auto frames = DecodeFrames(after);
          return frames.size() >= 3 && frames[0].leds == hi[0] && frames[1].leds == hi[1] &&
                 frames[2].leds == hi[2];
        },
        30s);
    EXPECT_TRUE(played) << "the message did not play after the save";
    // The one word a save may say here: that the long sound is large.
    for (const std::string& line : PromptLines()) {
      EXPECT_NE(line.find("is larger than 100 MB!"), std::string::npos)
          << "the save complained: " << line;
    }
    EXPECT_TRUE(second.Running());
  }

  fs::path media_;
  fs::path sound_;
  fs::path otherFileSystem_;
  std::string original_;
  uintmax_t afterRecovery_ = 0;
};

TEST_F(CrashRecoveryTest, KilledWhileCopyingTheMediaLeavesLedIniAsItWasAndTheStagingIsDiscarded) {
  auto& first = StartProgram();
  // The automatic apply after the board is found begins the save; kill it once the copy runs.
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(StagedSound()) > 0; }, 30s))
      << "the save never began its copy";
  ASSERT_TRUE(first.Kill());
  ASSERT_LT(SizeOf(StagedSound()), kLargeSound)
      << "the copy finished before the kill; the test proves nothing";
  EXPECT_EQ(ReadProgramFile("LED.ini"), original_) << "LED.ini must be as before the save";
  EXPECT_FALSE(fs::exists(ProgramFolder() / "LED.ini.new"));
  EXPECT_FALSE(fs::exists(ResourceSound()));

  // The next save copies a small sound in place of the large one.
  const std::string small = WavFile();
  WriteFile(sound_, small);
  ASSERT_NO_FATAL_FAILURE(RestartAndSaveAgain(original_));
  EXPECT_EQ(afterRecovery_, 0u) << "a half-made copy was committed";
  EXPECT_EQ(ReadFile(ResourceSound()), small);
  const std::string ini = ReadProgramFile("LED.ini");
  EXPECT_NE(ini.find("\nTextMessageVoiceFile1=Resource\\TextMessageVoiceFile1.wav\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("\nTextMessageContent1=Hi\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nMessageTotalNumber=1\n"), std::string::npos) << ini;
}

TEST_F(CrashRecoveryTest, KilledAfterLedIniWasReplacedCommitsTheStagedFilesAtTheNextStart) {
  if (!PutResourceOnAnotherFileSystem()) GTEST_SKIP() << "no /dev/shm on a file system of its own";
  const ino_t before = Inode(ProgramFolder() / "LED.ini");
  auto& first = StartProgram();
  // LED.ini is replaced once the copy into TempResource is complete; the move into Resource/
  // that follows copies across file systems, which leaves time to kill the program in it.
  ASSERT_TRUE(WaitUntil([&] { return Inode(ProgramFolder() / "LED.ini") != before; }, 60s))
      << "the save never replaced LED.ini";
  ASSERT_TRUE(first.Kill());
  ASSERT_TRUE(fs::exists(StagedSound()))
      << "the commit finished before the kill; the test proves nothing";
  ASSERT_EQ(SizeOf(StagedSound()), kLargeSound);
  EXPECT_LT(SizeOf(ResourceSound()), kLargeSound);
  EXPECT_FALSE(fs::exists(ProgramFolder() / "LED.ini.new"));
  const std::string saved = ReadProgramFile("LED.ini");
  EXPECT_NE(saved.find("\nTextMessageVoiceFile1=Resource\\TextMessageVoiceFile1.wav\n"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("\nTextMessageContent1=Hi\n"), std::string::npos) << saved;

  // LED.ini names the staged copy, so the start moves it into Resource/ whole; the next save
  // finds it there and writes the same settings again.
  ASSERT_NO_FATAL_FAILURE(RestartAndSaveAgain(saved));
  EXPECT_EQ(afterRecovery_, kLargeSound) << "the staged copy was not committed at the start";
  EXPECT_EQ(SizeOf(ResourceSound()), kLargeSound);
  EXPECT_EQ(ReadProgramFile("LED.ini"), saved);
}

}  // namespace
}  // namespace vellumor::e2e
