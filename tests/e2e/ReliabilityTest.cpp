// Faults seen from the user's seat: a save that cannot write LED.ini, a picture that cannot be
// opened, a sound file that is a pipe. The board must keep playing what it can, Resource/ must
// stay as it was when nothing was saved, and Exit must end the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "E2eFixtures.h"
#include "E2eMedia.h"

namespace vellumor::e2e {
namespace {

// Every file under a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? ReadFile(entry.path()) : "<dir>";
  }
  return files;
}

size_t FrameCount(E2eBoard& board) { return DecodeFrames(board.Reports()).size(); }

class ReliabilityTest : public BoardPresentTest {
 protected:
  // LED.ini with the shipped tuning and `messages` as its message section.
  void WriteMessages(const std::string& messages) {
    std::string ini = ReadProgramFile("LED.ini");
    ini = ini.substr(0, ini.find("[MessageInformation]"));
    WriteProgramFile("LED.ini", ini + "[MessageInformation]\n" + messages);
  }
};

// The automatic apply cannot write LED.ini (a folder has the name of its temporary): one box
// says which file and why, nothing of Resource/ changes, no half-saved state plays, and once
// the cause is gone the next connection saves and plays.
TEST_F(ReliabilityTest, FailedSaveTellsWhyAndLeavesResourceAsItWas) {
  Board().Unplug();
  const fs::path media = Root() / "media";
  fs::create_directories(media);
  WriteFile(media / "new.wav", WavFile());
  WriteFile(ProgramFolder() / "Resource/BitmapMessage1_PictureFile1.bmp",
            BmpFile(21, 7, [](int x, int) { return x < 10; }));
  WriteFile(ProgramFolder() / "Resource/BitmapMessage2_PictureFile1.bmp",
            BmpFile(21, 7, [](int, int y) { return y < 3; }));
  WriteMessages(
      "MessageTotalNumber=3\nMessageBrightness=1\n"
      "MessageType1=BITMAP\nBitmapMessageName1=One\n"
      "BitmapMessage1_PictureFile1=Resource\\BitmapMessage1_PictureFile1.bmp\n"
      "MessageType2=BITMAP\nBitmapMessageName2=Two\n"
      "BitmapMessage2_PictureFile1=Resource\\BitmapMessage2_PictureFile1.bmp\n"
      "MessageRollSpeed3=200\nMessageRollDirection3=LEFT\nMessageType3=TEXT\n"
      "TextMessageContent3=Hi\nTextMessageVoiceFile3=" +
      (media / "new.wav").string() + "\n");
  fs::create_directory(ProgramFolder() / "LED.ini.new");
  const std::string settings = ReadProgramFile("LED.ini");
  const auto resource = Snapshot(ProgramFolder() / "Resource");

  auto& program = StartProgram({"minimize"});
  const auto watch = WatchProgram();
  Board().Plug();
  ASSERT_TRUE(WaitForPrompts(1, 20s)) << "the failed save said nothing";
  EXPECT_EQ(PromptLines(), std::vector<std::string>{"Warning\tCan not write " +
                                                    (ProgramFolder() / "LED.ini").string() +
                                                    ": Is a directory! Nothing was saved."});
  EXPECT_FALSE(WaitForWindow("^Warning$", 10s).empty()) << "no box on the screen";
  EXPECT_EQ(Snapshot(ProgramFolder() / "Resource"), resource);
  EXPECT_EQ(ReadProgramFile("LED.ini"), settings);
  EXPECT_FALSE(fs::exists(ProgramFolder() / "TempResource"));
  // Nothing played: the board shows what LED.ini and Resource still hold.
  EXPECT_TRUE(
      Board().WaitFor([](const auto& reports) { return !DecodeFrames(reports).empty(); }, 20s))
      << "a failed save left the board dark";

  // The cause gone, the board plugged in again: saved whole, and played.
  fs::remove(ProgramFolder() / "LED.ini.new");
  // Plugged in again only once the program has seen it go and stopped playing.
  ASSERT_TRUE(UnplugAndWaitUntilStopped(Board(), *watch)) << watch->EventNames();
  const size_t framesBefore = FrameCount(Board());
  Board().Plug();
  EXPECT_TRUE(Board().WaitFor(
      [&](const auto& reports) { return DecodeFrames(reports).size() > framesBefore + 5; }, 20s))
      << "nothing played after the save could be made";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ReadProgramFile("LED.ini") == settings && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(ReadProgramFile("LED.ini"), settings);
  EXPECT_NE(
      ReadProgramFile("LED.ini").find("TextMessageVoiceFile3=Resource\\TextMessageVoiceFile3.wav"),
      std::string::npos);
  EXPECT_TRUE(program.Running());
}

// A save refused after a replug (a TempResource in the way) does not leave the board dark: it
// plays the TEXT messages, the pictures having no usable slot after the refused save.
TEST_F(ReliabilityTest, ASaveRefusedAfterAReplugPlaysTheTextMessages) {
  WriteFile(ProgramFolder() / "Resource/BitmapMessage1_PictureFile1.bmp",
            BmpFile(21, 7, [](int x, int) { return x < 10; }));
  WriteMessages(
      "MessageTotalNumber=2\nMessageBrightness=1\n"
      "MessageType1=BITMAP\nBitmapMessageName1=One\n"
      "BitmapMessage1_PictureFile1=Resource\\BitmapMessage1_PictureFile1.bmp\n"
      "MessageRollSpeed2=200\nMessageRollDirection2=LEFT\nMessageType2=TEXT\n"
      "TextMessageContent2=Hi\n");
  auto& program = StartProgram({"minimize"});
  const auto watch = WatchProgram();
  ASSERT_TRUE(
      Board().WaitFor([](const auto& reports) { return DecodeFrames(reports).size() > 5; }, 30s));
  fs::create_directory(ProgramFolder() / "TempResource");
  // Plugged in again only once the program has seen it go and stopped playing.
  ASSERT_TRUE(UnplugAndWaitUntilStopped(Board(), *watch)) << watch->EventNames();
  const size_t framesBefore = FrameCount(Board());
  Board().Plug();
  ASSERT_TRUE(WaitForPrompts(1, 20s)) << "the refused save said nothing";
  EXPECT_EQ(PromptLines(),
            std::vector<std::string>{"Warning\tCan not create temp resource directory!"});
  const auto text = LeftScroll(TextStrip(FontPath(), "Hi", 21));
  EXPECT_TRUE(Board().WaitFor(
      [&](const auto& reports) {
        const auto frames = DecodeFrames(reports);
        return frames.size() >= framesBefore + text.size() &&
               std::search(frames.begin() + static_cast<std::ptrdiff_t>(framesBefore), frames.end(),
                           text.begin(), text.end(),
                           [](const DecodedFrame& got, const board::Frame& expected) {
                             return got.leds == expected;
                           }) != frames.end();
      },
      30s))
      << "the board stayed dark after the refused save";
  EXPECT_TRUE(program.Running());
}

// A staging folder the start cannot recover (its copies cannot go into a Resource that is a
// file): said once at the start, with the folder and why, and the program runs.
TEST_F(ReliabilityTest, AStagingFolderThatCannotBeRecoveredIsToldAtTheStart) {
  Board().Unplug();
  fs::remove_all(ProgramFolder() / "Resource");
  WriteFile(ProgramFolder() / "Resource", "not a folder");
  fs::create_directories(ProgramFolder() / "TempResource");
  WriteFile(ProgramFolder() / "TempResource/.vellumor-staging", "committed-by-settings\n");
  WriteFile(ProgramFolder() / "TempResource/TextMessageVoiceFile1.wav", WavFile());
  auto& program = StartProgram();
  ASSERT_FALSE(WaitForMainWindow(20s).empty());
  ASSERT_TRUE(WaitForPrompts(1, 10s));
  std::this_thread::sleep_for(1s);  // and no second one
  const std::string staging = (ProgramFolder() / "TempResource").string();
  EXPECT_EQ(PromptLines(),
            std::vector<std::string>{"Warning\tCan not recover the temp resource directory " +
                                     staging + " (" + staging +
                                     "/TextMessageVoiceFile1.wav: Not a directory)! "
                                     "Nothing can be saved until it is removed."});
  EXPECT_FALSE(WaitForWindow("^Warning$", 10s).empty());
  EXPECT_TRUE(program.Running());
}

// Pictures that can no longer be opened: one box lists them all, the board plays the text
// message while that box is still up, and a replug shows no second box for the same messages.
TEST_F(ReliabilityTest, MissingPicturesNeverKeepTheBoardDark) {
  Board().Unplug();
  std::string pictures;
  for (int k = 1; k <= 3; ++k) {
    pictures += "BitmapMessage1_PictureFile" + std::to_string(k) + "=/moved/picture" +
                std::to_string(k) + ".bmp\n";
  }
  WriteMessages(
      "MessageTotalNumber=2\nMessageBrightness=1\n"
      "MessageType1=BITMAP\nBitmapMessageName1=Gone\n" +
      pictures +
      "MessageRollSpeed2=200\nMessageRollDirection2=LEFT\nMessageType2=TEXT\nTextMessageContent2="
      "Hi\n");
  auto& program = StartProgram({"minimize"});
  const auto watch = WatchProgram();
  Board().Plug();
  ASSERT_TRUE(WaitForPrompts(1, 20s));
  EXPECT_EQ(PromptLines(), std::vector<std::string>{"Warning\tCan not open /moved/picture1.bmp! "
                                                    "Can not open /moved/picture2.bmp! "
                                                    "Can not open /moved/picture3.bmp!"});
  const std::string box = WaitForWindow("^Warning$", 10s);
  ASSERT_FALSE(box.empty());
  // Nobody presses OK; the text plays all the same.
  EXPECT_TRUE(
      Board().WaitFor([](const auto& reports) { return DecodeFrames(reports).size() >= 3; }, 20s))
      << "the board stayed dark behind the box";

  // Plugged in again only once the program has seen it go and stopped playing.
  ASSERT_TRUE(UnplugAndWaitUntilStopped(Board(), *watch)) << watch->EventNames();
  const size_t before = FrameCount(Board());
  Board().Plug();
  EXPECT_TRUE(Board().WaitFor(
      [&](const auto& reports) { return DecodeFrames(reports).size() >= before + 3; }, 20s));
  EXPECT_EQ(PromptLines().size(), 1u) << "the same warning came again for the same messages";
  EXPECT_TRUE(program.Running());
}

// A voice cue that is a pipe, with a sound server to play it on: the cue is silent, the next
// cue and the board go on, and Exit ends the program (it used to wait for the sound thread,
// stuck in the pipe's open, for good).
TEST_F(ReliabilityTest, ASoundFileThatIsAPipeDoesNotStopExit) {
  if (!HaveProgram("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
  const fs::path runtime = Root() / "pulse-runtime";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const std::string socket = (Root() / "pulse.sock").string();
  const std::vector<std::string> pulseEnvironment = {
      "HOME=" + Home().string(), "XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin:/bin"};
  ChildProcess server;
  ASSERT_TRUE(server.Start(
      {"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
       "--disable-shm=yes", "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
       "--load=module-null-sink sink_name=e2e rate=48000 channels=1"},
      pulseEnvironment))
      << server.Error();
  for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(fs::exists(socket)) << "the private sound server did not come up";
  AddEnvironment("PULSE_SERVER=unix:" + socket);

  const fs::path pipe = Root() / "media/voice.wav";
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  WriteMessages(
      "MessageTotalNumber=1\nMessageBrightness=1\n"
      "MessageRollSpeed1=200\nMessageRollDirection1=LEFT\nMessageType1=TEXT\nTextMessageContent1="
      "Hi\n"
      "TextMessageVoiceFile1=" +
      pipe.string() + "\n");
  auto& program = StartProgram();
  const std::string window = WaitForMainWindow(20s);
  ASSERT_FALSE(window.empty());
  // The save keeps the pipe's path (it is no file to copy); the player cues it on every round.
  ASSERT_TRUE(
      Board().WaitFor([](const auto& reports) { return DecodeFrames(reports).size() >= 3; }, 20s));
  const auto cued = [&] {
    return ReadFile(VoiceLog()).find("play " + pipe.string()) != std::string::npos;
  };
  for (int i = 0; i < 200 && !cued(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(cued()) << "the pipe was never cued";
  std::this_thread::sleep_for(500ms);  // the sound thread has tried to open it by now

  fs::remove(PromptLog());
  ASSERT_TRUE(Click(window, 408, 10));  // the exit button
  ASSERT_TRUE(WaitForPrompts(1, 10s)) << "closing the window did not ask to save";
  const std::string box = WaitForWindow("^Save$", 10s);
  ASSERT_FALSE(box.empty());
  ASSERT_TRUE(Key(box, "alt+n"));
  EXPECT_TRUE(program.WaitExit(15s)) << "Exit waited for the sound output";
  EXPECT_EQ(program.ExitCode(), 0);
  server.Stop();
}

}  // namespace
}  // namespace vellumor::e2e
