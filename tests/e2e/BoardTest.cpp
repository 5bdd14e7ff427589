// What reaches the board: playback starting by itself after start-up, the stored messages in
// order, the board unplugged and plugged in again, and the media of a save.
#include <gtest/gtest.h>

#include "E2eFixtures.h"
#include "E2eMedia.h"

namespace vellumor::e2e {
namespace {

// Whether the running process has a file whose path contains `text` mapped.
bool Maps(pid_t pid, const std::string& text) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(text) != std::string::npos;
}

TEST_F(BoardPresentTest, PlaybackStartsByItselfOnTheSixthTickAndTheSettingsAreSaved) {
  const ino_t before = Inode(ProgramFolder() / "LED.ini");
  const ChildProcess& program = StartProgram();
  const size_t kSteps = 12;  // 2.4 s of the first message at its stored 200 ms a step
  const auto frames = WaitForFrames(kSteps, 30s);
  ASSERT_GE(frames.size(), kSteps) << "the board received no frames";
  // The shipped messages have no sounds: no sound library was ever loaded.
  for (const char* library : {"vellumor-voice-pulse.so", "libpulse", "libsndfile"}) {
    EXPECT_FALSE(Maps(program.Pid(), library)) << library << " is loaded without a cue";
  }

  // The monitor probes once per tick and applies on the sixth: at least six probes come first.
  EXPECT_GE(frames[0].probesBefore, 6u);
  EXPECT_LE(frames[0].probesBefore, 50u) << "playback started far too late";
  EXPECT_EQ(frames[0].brightness, 1) << "MessageBrightness=1 is the middle level, code 1";

  ExpectFrames(
      frames, 0,
      [&] {
        auto all = LeftScroll(TextStrip(FontPath(), "Welcome to Vellumor!", 21));
        all.resize(kSteps);
        return all;
      }(),
      "Welcome to Vellumor!");

  // Probes go on while playing, one per tick (bounds only a stalled or runaway monitor breaks).
  const auto reports = Board().Reports();
  size_t probes = 0;
  for (const auto& report : reports) {
    if (report.arrival > frames[0].at && report.arrival <= frames[kSteps - 1].at &&
        IsProbe(report.bytes))
      ++probes;
  }
  const auto span = std::chrono::duration_cast<Milliseconds>(frames[kSteps - 1].at - frames[0].at);
  EXPECT_GE(probes, static_cast<size_t>(span.count() / 100 / 3))
      << "over " << span.count() << " ms";
  EXPECT_LE(probes, static_cast<size_t>(span.count() / 100 * 2 + 5))
      << "over " << span.count() << " ms";
  for (const auto& report : reports) EXPECT_EQ(report.connection, 1) << "the board was never lost";

  // The apply saved before it played: LED.ini was replaced, and still holds both messages.
  EXPECT_NE(Inode(ProgramFolder() / "LED.ini"), before) << "LED.ini was not rewritten";
  const std::string saved = ReadProgramFile("LED.ini");
  EXPECT_NE(saved.find("TextMessageContent1=Welcome to Vellumor!"), std::string::npos) << saved;
  EXPECT_NE(saved.find("TextMessageContent2=Send me your messages"), std::string::npos) << saved;
  EXPECT_NE(saved.find("MessageTotalNumber=2"), std::string::npos) << saved;
}

TEST_F(FastBoardTest, PlaysTheStoredMessagesInOrderAndStartsOver) {
  StartProgram();
  const size_t wanted = first_.size() + second_.size() + 2;
  const auto frames = WaitForFrames(wanted, 60s);
  ASSERT_GE(frames.size(), wanted) << "the board received only " << frames.size() << " frames";
  ExpectFrames(frames, 0, first_, "first message");
  ExpectFrames(frames, first_.size(), second_, "second message");
  ExpectFrames(frames, first_.size() + second_.size(), {first_[0], first_[1]}, "the next round");

  const std::string saved = ReadProgramFile("LED.ini");
  EXPECT_NE(saved.find("MessageRollSpeed1=20"), std::string::npos) << saved;
  EXPECT_NE(saved.find("MessageRollSpeed2=30"), std::string::npos) << saved;
}

TEST_F(FastBoardTest, UnpluggedBoardStopsPlaybackAndPluggedInAgainStartsItAfresh) {
  StartProgram();
  const auto watch = WatchProgram();
  ASSERT_TRUE(WaitForFramesOn(1, 40, 30s)) << "playback did not start";
  // Plugged in again only once the monitor has noticed (one tick) and stopped the player.
  ASSERT_TRUE(UnplugAndWaitUntilStopped(Board(), *watch)) << watch->EventNames();
  const ino_t beforeReplug = Inode(ProgramFolder() / "LED.ini");
  Board().Plug();

  // The program finds the board again through its probes, saves, and plays from the start.
  ASSERT_TRUE(WaitForFramesOn(2, 5, 30s)) << "playback did not come back";
  const auto frames = FramesOn(2);
  EXPECT_GE(frames[0].probesBefore, 1u) << "the probe finds the board before anything plays";
  ExpectFrames(frames, 0, {first_.begin(), first_.begin() + 5}, "after the plug-in");
  EXPECT_NE(Inode(ProgramFolder() / "LED.ini"), beforeReplug) << "the messages are saved first";
}

TEST_F(FastBoardTest, BoardUnpluggedAndPluggedInBetweenTwoTicksKeepsPlaying) {
  StartProgram();
  ASSERT_TRUE(WaitForFramesOn(1, 40, 30s)) << "playback did not start";
  const ino_t saved = Inode(ProgramFolder() / "LED.ini");
  ASSERT_TRUE(WaitForNextProbe(5s));
  // Plugged in again at once, well before the next tick (and with no moment in between when a
  // reconnect could fail, however late the test's thread runs).
  Board().Replug();

  ASSERT_TRUE(WaitForFramesOn(2, 20, 30s)) << "the board was not found again";
  const auto before = FramesOn(1);
  const auto after = FramesOn(2);
  ASSERT_GE(before.size(), 3u);
  // The player went on where it was. Find the last whole frames before the gap and the first
  // whole ones after it (the frame cut by the gap is skipped) in the round of both messages:
  // a restart would begin again at the first step, far behind.
  std::vector<board::Frame> round = first_;
  round.insert(round.end(), second_.begin(), second_.end());
  const auto position = [&](const std::vector<DecodedFrame>& frames, size_t from) -> long {
    for (size_t p = 0; p < round.size(); ++p) {
      bool match = true;
      for (size_t k = 0; k < 3 && match; ++k)
        match = frames[from + k].leds == round[(p + k) % round.size()];
      if (match) return static_cast<long>(p);
    }
    return -1;
  };
  const long last = position(before, before.size() - 3);
  const long next = position(after, 1);
  ASSERT_GE(last, 0) << "frames before the gap are not a piece of the round";
  ASSERT_GE(next, 0) << "frames after the gap are not a piece of the round:\n"
                     << Picture(after[1].leds);
  const long ahead =
      (next - last + static_cast<long>(round.size())) % static_cast<long>(round.size());
  EXPECT_GE(ahead, 1);
  EXPECT_LE(ahead, 15) << "playback did not go on where it was (last " << last << ", next " << next
                       << ")";
  EXPECT_EQ(Inode(ProgramFolder() / "LED.ini"), saved) << "nothing was applied again";
}

TEST_F(BoardPresentTest, FirstApplyCopiesTheMediaUnderTheirGeneratedNamesAndPlaysThem) {
  // A text with a sound and a one-picture bitmap with a sound, all picked from outside the
  // program folder (absolute paths, extensions in capitals).
  const fs::path media = ProgramFolder().parent_path() / "media";
  fs::create_directories(media);
  const auto dark = [](int x, int y) { return x == y * 3 || y == 0 || x == 20; };
  const std::string picture = BmpFile(21, 7, dark);
  const std::string sound = WavFile();
  WriteFile(media / "Hello.WAV", sound);
  WriteFile(media / "Smile.BMP", picture);
  WriteFile(media / "Smile voice.WAV", sound);
  std::string ini = ReadProgramFile("LED.ini");
  ini = ini.substr(0, ini.find("[MessageInformation]"));
  ini.replace(ini.find("RollSpeed7=200"), 14, "RollSpeed7=20");
  ini +=
      "[MessageInformation]\nMessageTotalNumber=2\nMessageBrightness=2\n"
      "MessageRay1=0\nMessageRollSpeed1=20\nMessageRollDirection1=LEFT\nMessageType1=TEXT\n"
      "TextMessageContent1=Hi\nTextMessageVoiceFile1=" +
      (media / "Hello.WAV").string() +
      "\n"
      "MessageRay2=0\nMessageRollSpeed2=20\nMessageRollDirection2=LEFT\nMessageType2=BITMAP\n"
      "BitmapMessageName2=Bitmap1\n"
      "BitmapMessage2_PictureFile1=" +
      (media / "Smile.BMP").string() +
      "\n"
      "BitmapMessage2_VoiceFile1=" +
      (media / "Smile voice.WAV").string() + "\n";
  WriteProgramFile("LED.ini", ini);

  const ChildProcess& program = StartProgram();
  const auto text = LeftScroll(TextStrip(FontPath(), "Hi", 21));
  // The picture's screen after a dark lead-in; picture row y (0 at the top) is LED row 6 - y.
  Strip pictureStrip(21 * 8, 0);
  for (int x = 0; x < 21; ++x)
    for (int row = 0; row < 8; ++row) pictureStrip.push_back(row < 7 && dark(x, 6 - row) ? 1 : 0);
  const auto bitmap = LeftScroll(pictureStrip);
  ASSERT_EQ(text.size(), 33u);
  ASSERT_EQ(bitmap.size(), 42u);

  const auto frames = WaitForFrames(text.size() + bitmap.size(), 30s);
  ExpectFrames(frames, 0, text, "the text");
  ExpectFrames(frames, text.size(), bitmap, "the picture");
  EXPECT_EQ(frames[0].brightness, 2) << "MessageBrightness=2 is the high level, code 2";

  // The copies, under the names made from row and slot, extensions in lower case.
  const fs::path resource = ProgramFolder() / "Resource";
  EXPECT_EQ(ReadFile(resource / "TextMessageVoiceFile1.wav"), sound);
  EXPECT_EQ(ReadFile(resource / "BitmapMessage2_PictureFile1.bmp"), picture);
  EXPECT_EQ(ReadFile(resource / "BitmapMessage2_VoiceFile1.wav"), sound);
  EXPECT_FALSE(fs::exists(ProgramFolder() / "TempResource")) << "the staging folder stayed";
  const std::string saved = ReadProgramFile("LED.ini");
  for (const char* line : {"TextMessageVoiceFile1=Resource\\TextMessageVoiceFile1.wav",
                           "BitmapMessage2_PictureFile1=Resource\\BitmapMessage2_PictureFile1.bmp",
                           "BitmapMessage2_VoiceFile1=Resource\\BitmapMessage2_VoiceFile1.wav"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
  }

  // Each sound is played from its copy as its message comes up, the text's first.
  const std::string voices = ReadFile(VoiceLog());
  const size_t textVoice = voices.find("play " + (resource / "TextMessageVoiceFile1.wav").string());
  const size_t pictureVoice =
      voices.find("play " + (resource / "BitmapMessage2_VoiceFile1.wav").string());
  EXPECT_NE(textVoice, std::string::npos) << voices;
  EXPECT_NE(pictureVoice, std::string::npos) << voices;
  EXPECT_LT(textVoice, pictureVoice) << voices;
  // The cues brought the sound output in, from the program folder.
  EXPECT_TRUE(Maps(program.Pid(), (ProgramFolder() / "vellumor-voice-pulse.so").string()));
  EXPECT_TRUE(Maps(program.Pid(), "libpulse"));
}

}  // namespace
}  // namespace vellumor::e2e
