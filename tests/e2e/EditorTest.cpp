// The editor used as its users use it: messages composed, edited and sent through the main
// window with the pointer and the keyboard, checked where they end up (LED.ini, Resource/ and
// the frames the board shows), and the save question when the window closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "E2eFixtures.h"
#include "E2eMedia.h"
#include "render/GifEncoder.h"
#include "render/PictureEncoders.h"

namespace vellumor::e2e {
namespace {

// Window coordinates of the controls clicked here: a point well inside each.
struct Point {
  int x, y;
};
constexpr Point kAdd{39, 58};
constexpr Point kAddMenuText{60, 62};    // upper half of the menu at 39, 57, 42 x 38
constexpr Point kAddMenuBitmap{60, 88};  // lower half
constexpr Point kRemove{80, 58};
constexpr Point kBrightness{126, 58};
constexpr Point kSend{380, 58};
constexpr Point kExit{408, 10};
constexpr int RowY(int row) { return 110 + 52 * (row - 1) + 7; }  // middle of the row's controls
constexpr Point TextField(int row) { return {60, RowY(row)}; }
constexpr Point TextDirection(int row) { return {199, RowY(row)}; }
constexpr Point TextSpeed(int row) { return {254, RowY(row)}; }
constexpr Point TextFlash(int row) { return {369, RowY(row)}; }
constexpr Point PictureButton(int row) { return {205, RowY(row)}; }
constexpr Point RowStrip(int row) {
  return {405, 83 + 52 * (row - 1) + 8};
}  // free part of the strip
// The choosers open at their indicator's top-left corner (rows 1 to 6); a point in band i of
// a chooser at `top` with bands of the given tops.
constexpr Point DirectionBand(Point indicator, int band) {
  constexpr int kTops[] = {0, 14, 28, 43, 57};
  return {indicator.x - 17 + 10, indicator.y - 7 + kTops[band - 1] + 6};
}
constexpr Point SpeedBand(Point indicator, int band) {
  constexpr int kTops[] = {0, 14, 29, 44, 59, 73, 88, 103};
  return {indicator.x - 18 + 5, indicator.y - 7 + kTops[band - 1] + 6};
}
constexpr int kRight = 4, kStable = 5;
// The picture list popup: picture j's fields, and its closing button.
constexpr int kPictureRowY[] = {127, 157, 186, 215, 244, 274, 303, 332, 361, 390, 419, 448};
constexpr Point PictureField(int picture) { return {137, kPictureRowY[picture - 1] + 8}; }
constexpr Point PictureSoundField(int picture) { return {275, kPictureRowY[picture - 1] + 8}; }
constexpr Point kPictureListClose{78, 485};

// The speed table of these tests: the default of a new message (step 4) and the step chosen in
// the speed popup (step 8) fast enough for whole rounds in a second or two, and different, so
// LED.ini tells which one a message has.
constexpr int kDefaultStepDelay = 20, kChosenStepDelay = 30;

// The index in `frames`, at `from` or later, where `expected` is received whole; -1 if nowhere.
long FindSequence(const std::vector<DecodedFrame>& frames, size_t from,
                  const std::vector<board::Frame>& expected) {
  for (size_t i = from; i + expected.size() <= frames.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < expected.size() && match; ++k) match = frames[i + k].leds == expected[k];
    if (match) return static_cast<long>(i);
  }
  return -1;
}

// A rightward scroll runs the leftward one backwards; with flash on, every step is followed by
// a dark frame.
std::vector<board::Frame> RightScrollFlashing(const Strip& strip) {
  auto steps = LeftScroll(strip);
  std::reverse(steps.begin(), steps.end());
  std::vector<board::Frame> frames;
  for (const auto& step : steps) {
    frames.push_back(step);
    frames.push_back(board::Frame{});
  }
  return frames;
}

class EditorTest : public BoardPresentTest {
 protected:
  void SetUp() override {
    BoardPresentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string ini = ReadProgramFile("LED.ini");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"RollSpeed4=500", "RollSpeed4=" + std::to_string(kDefaultStepDelay)},
             {"RollSpeed8=100", "RollSpeed8=" + std::to_string(kChosenStepDelay)}}) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from << " is no longer in the shipped LED.ini";
      ini.replace(at, from.size(), to);
    }
    shipped_ = ini;
    media_ = ProgramFolder().parent_path() / "media";  // outside the program folder
    fs::create_directories(media_);
  }

  // The shipped settings without their messages.
  void WriteNoMessages() {
    WriteProgramFile("LED.ini",
                     shipped_.substr(0, shipped_.find("[MessageInformation]")) +
                         "[MessageInformation]\nMessageTotalNumber=0\nMessageBrightness=1\n");
  }
  void WriteShippedMessages() { WriteProgramFile("LED.ini", shipped_); }

  // A click, then a moment for the program to handle it and repaint (fields appear and hide
  // at paints).
  void ClickAt(Point at) {
    ASSERT_TRUE(Click(window_, at.x, at.y)) << "click at " << at.x << ", " << at.y;
    std::this_thread::sleep_for(150ms);
  }
  void TypeText(const std::string& text) {
    ASSERT_TRUE(Type(window_, text));
    std::this_thread::sleep_for(100ms);
  }
  void PressKeys(const std::string& keys) {
    ASSERT_TRUE(Key(window_, keys));
    std::this_thread::sleep_for(100ms);
  }

  // Clicks Send and waits until LED.ini is replaced and `expected` reaches the board after the
  // click; returns LED.ini then and the position of the sequence.
  // Types `text` (UTF-8): the ASCII runs as they are, every other character as a key of its own
  // (xdotool's typing of such characters through a remapped key sometimes loses them).
  int spareKey_ = 0;
  bool TypeEachCharacter(const std::string& window, const std::string& text) {
    std::string run;
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead < 0x80) {
        run += text[i++];
        continue;
      }
      if (!run.empty() && !Type(window, run)) return false;
      run.clear();
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < length && i + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      i += length;
      char key[16];
      std::snprintf(key, sizeof key, "U%04X", static_cast<unsigned>(c));
      // A keysym the keymap lacks is sent by xdotool through a key it remaps for the moment and
      // then restores; a program slower than that (a sanitizer build) reads the restored one.
      // Given a key of its own first, the character goes through a mapping that stays.
      const std::string binding =
          "keycode " + std::to_string(255 - spareKey_++ % 40) + " = " + key + " " + key;
      if (RunCommand({"xmodmap", "-e", binding}, Environment(), 10s).exitCode != 0) return false;
      if (!Key(window, key)) return false;
      std::this_thread::sleep_for(100ms);
    }
    return run.empty() || Type(window, run);
  }

  // Opens the file chooser with a double click on `field` and chooses `path` in it.
  void ChooseInFileDialog(Point field, const std::string& path) {
    ASSERT_EQ(RunCommand({"xdotool", "mousemove", "--window", window_, std::to_string(field.x),
                          std::to_string(field.y), "sleep", "0.05", "click", "--repeat", "2",
                          "--delay", "60", "1"},
                         Environment(), 10s)
                  .exitCode,
              0);
    std::string chooser;
    const auto deadline = Clock::now() + 15s;
    while (chooser.empty() && Clock::now() < deadline) {
      for (const auto& w : VisibleWindows(".")) {
        if (w.id != window_ && w.width > 200 && w.height > 150) chooser = w.id;
      }
      if (chooser.empty()) std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(chooser.empty()) << "the file chooser did not open";
    // Mapped is not yet taking keys, and nothing tells when its field has the focus.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(TypeEachCharacter(chooser, path));
    ASSERT_TRUE(Key(chooser, "Return"));
    // Until the chooser has gone, clicks would reach it instead of the main window.
    const auto gone = Clock::now() + 15s;
    for (bool open = true; open && Clock::now() < gone;) {
      open = false;
      for (const auto& w : VisibleWindows(".")) open = open || w.id == chooser;
      if (open) std::this_thread::sleep_for(100ms);
    }
    // Once the chooser's modal loop is over the main window takes the keyboard back; clicks
    // before that may be lost.
    const auto focus = [&] {
      const std::string id = RunCommand({"xdotool", "getwindowfocus"}, Environment(), 10s).output;
      return id.substr(0, id.find_first_of("\r\n"));
    };
    for (const auto until = Clock::now() + 10s; focus() != window_ && Clock::now() < until;)
      std::this_thread::sleep_for(50ms);
  }

  std::string SendAndExpect(const std::vector<std::vector<board::Frame>>& expected,
                            const std::string& what) {
    const size_t framesBefore = DecodeFrames(Board().Reports()).size();
    const ino_t before = Inode(ProgramFolder() / "LED.ini");
    const size_t from = watch_->Mark();
    ClickAt(kSend);
    const auto outcome = WaitForSaveOutcome(*watch_, from);
    EXPECT_EQ(outcome.value("event", ""), "saved") << "Send did not save (" << what << ")";
    EXPECT_TRUE(WaitForLedIniChange(before, 10s)) << "Send did not save (" << what << ")";
    std::vector<board::Frame> all;
    for (const auto& part : expected) all.insert(all.end(), part.begin(), part.end());
    long found = -1;
    Board().WaitFor(
        [&](const auto& reports) {
          found = FindSequence(DecodeFrames(reports), framesBefore, all);
          return found >= 0;
        },
        20s);
    if (found < 0) {
      const auto frames = DecodeFrames(Board().Reports());
      std::string got;
      for (size_t i = framesBefore; i < frames.size() && i < framesBefore + 6; ++i)
        got += Picture(frames[i].leds) + "\n";
      ADD_FAILURE() << what << ": the expected frames did not reach the board after Send; "
                    << frames.size() - framesBefore << " frames came, the first:\n"
                    << got;
    }
    return ReadProgramFile("LED.ini");
  }

  // Closes the window with its exit button, expects the save question and answers it with
  // `keys`; the program must end.
  void ExitAnswering(const std::string& keys) {
    fs::remove(PromptLog());
    ASSERT_TRUE(Click(window_, kExit.x, kExit.y));
    ASSERT_TRUE(WaitForPrompts(1, 10s)) << "closing the window did not ask to save";
    EXPECT_EQ(PromptLines(), std::vector<std::string>{"Save\tDo you want to save these messages?"});
    const std::string box = WaitForWindow("^Save$", 10s);
    ASSERT_FALSE(box.empty()) << "no \"Save\" box";
    ASSERT_TRUE(Key(box, keys));
    ASSERT_TRUE(program_->WaitExit(15s)) << "the program did not end after the answer";
    EXPECT_EQ(program_->ExitCode(), 0);
  }

  std::string shipped_;
  fs::path media_;
};

TEST_F(EditorTest, ComposesTextAndBitmapMessagesSendsAndEditsThemAndSavesOnExit) {
  WriteNoMessages();
  const auto dark = [](int x, int y) { return x == 2 * y || x == 20 - 2 * y || y == 6; };
  const std::string picture = BmpFile(21, 7, dark);
  const std::string sound = WavFile();
  WriteFile(media_ / "Arrow.bmp", picture);
  WriteFile(media_ / "Chime.wav", sound);
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());

  // A text message: Add, the menu's upper half, its text, RIGHT, speed step 8 and flash.
  ClickAt(kAdd);
  ClickAt(kAddMenuText);
  ClickAt(TextField(1));
  TypeText("Hey");
  ClickAt(TextDirection(1));
  ClickAt(DirectionBand(TextDirection(1), kRight));
  ClickAt(TextSpeed(1));
  ClickAt(SpeedBand(TextSpeed(1), 8));
  ClickAt(TextFlash(1));
  const auto hey = RightScrollFlashing(TextStrip(FontPath(), "Hey", 21));
  ASSERT_EQ(hey.size(), 2u * (21 + 3 * 6));
  std::string ini = SendAndExpect({hey}, "the text message");
  EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "1") << ini;
  EXPECT_EQ(IniValue(ini, "MessageType1"), "TEXT") << ini;
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "Hey") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollDirection1"), "RIGHT") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollSpeed1"), std::to_string(kChosenStepDelay)) << ini;
  EXPECT_EQ(IniValue(ini, "MessageRay1"), "1") << ini;
  EXPECT_EQ(IniValue(ini, "TextMessageVoiceFile1"), "") << ini;
  if (HasFailure()) return;

  // A bitmap message below it: the menu's lower half, a picture and its sound typed into the
  // picture list (absolute paths outside the program folder), closed with its button.
  ClickAt(kAdd);
  ClickAt(kAddMenuBitmap);
  ClickAt(PictureButton(2));
  ClickAt(PictureField(1));
  TypeText((media_ / "Arrow.bmp").string());
  ClickAt(PictureSoundField(1));
  TypeText((media_ / "Chime.wav").string());
  ClickAt(kPictureListClose);
  ClickAt(RowStrip(2));  // one more event: the popup hides completely
  // The picture's screen after a dark lead-in; picture row y (0 at the top) is LED row 6 - y.
  Strip arrowStrip(21 * 8, 0);
  for (int x = 0; x < 21; ++x)
    for (int row = 0; row < 8; ++row) arrowStrip.push_back(row < 7 && dark(x, 6 - row) ? 1 : 0);
  const auto arrow = LeftScroll(arrowStrip);
  ini = SendAndExpect({hey, arrow}, "the text, then the bitmap message");
  EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "2") << ini;
  EXPECT_EQ(IniValue(ini, "MessageType2"), "BITMAP") << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessageName2"), "Bitmap1") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollDirection2"), "LEFT") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollSpeed2"), std::to_string(kDefaultStepDelay)) << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_PictureFile1"),
            "Resource\\BitmapMessage2_PictureFile1.bmp")
      << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_VoiceFile1"), "Resource\\BitmapMessage2_VoiceFile1.wav")
      << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_PictureFile2"), "") << ini;
  const fs::path resource = ProgramFolder() / "Resource";
  EXPECT_EQ(ReadFile(resource / "BitmapMessage2_PictureFile1.bmp"), picture);
  EXPECT_EQ(ReadFile(resource / "BitmapMessage2_VoiceFile1.wav"), sound);
  EXPECT_EQ(ReadFile(media_ / "Arrow.bmp"), picture) << "the picture picked is left as it was";
  EXPECT_FALSE(fs::exists(ProgramFolder() / "TempResource"));
  EXPECT_NE(
      ReadFile(VoiceLog()).find("play " + (resource / "BitmapMessage2_VoiceFile1.wav").string()),
      std::string::npos)
      << ReadFile(VoiceLog());
  if (HasFailure()) return;

  // The first message's text replaced: the new text plays, then the picture as before.
  ClickAt(TextField(1));
  PressKeys("ctrl+a");
  TypeText("Yo!");
  const auto yo = RightScrollFlashing(TextStrip(FontPath(), "Yo!", 21));
  ini = SendAndExpect({yo, arrow}, "the edited text, then the bitmap message");
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "Yo!") << ini;
  EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "2") << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_PictureFile1"),
            "Resource\\BitmapMessage2_PictureFile1.bmp")
      << ini;
  EXPECT_EQ(IniValue(ini, "MessageBrightness"), "1") << ini;

  // A change not sent (the brightness one step up), then the exit button: Yes saves it.
  ClickAt(kBrightness);
  const ino_t sent = Inode(ProgramFolder() / "LED.ini");
  ASSERT_NO_FATAL_FAILURE(ExitAnswering("Return"));
  EXPECT_NE(Inode(ProgramFolder() / "LED.ini"), sent) << "Yes did not save";
  ini = ReadProgramFile("LED.ini");
  EXPECT_EQ(IniValue(ini, "MessageBrightness"), "2") << ini;
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "Yo!") << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_PictureFile1"),
            "Resource\\BitmapMessage2_PictureFile1.bmp")
      << ini;
}

TEST_F(EditorTest, RemovedMessagesAreSavedOnlyWhenTheExitQuestionIsAnsweredYes) {
  WriteShippedMessages();
  struct Case {
    const char* answer;
    bool saved;
  };
  for (const Case& tc : {Case{"alt+n", false}, Case{"alt+y", true}}) {
    SCOPED_TRACE(tc.answer);
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
    const std::string applied = ReadProgramFile("LED.ini");
    ASSERT_EQ(IniValue(applied, "MessageTotalNumber"), "2") << applied;
    const ino_t before = Inode(ProgramFolder() / "LED.ini");

    // Row 1 selected and removed: the second message moves up; it is removed the same way.
    ClickAt(RowStrip(1));
    ClickAt(kRemove);
    ClickAt(RowStrip(1));
    ClickAt(kRemove);
    ASSERT_NO_FATAL_FAILURE(ExitAnswering(tc.answer));
    EXPECT_EQ(Inode(ProgramFolder() / "LED.ini") != before, tc.saved);
    const std::string ini = ReadProgramFile("LED.ini");
    if (tc.saved) {
      EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "0") << ini;
      EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "") << ini;
      EXPECT_EQ(IniValue(ini, "TextMessageContent2"), "") << ini;
    } else {
      EXPECT_EQ(ini, applied) << "No must leave LED.ini as the last save wrote it";
    }
    if (HasFailure()) return;
  }
}

// The editor's selection follows what another way in does to the list, so the editor's Remove
// never takes a message the user did not select: a row removed over the socket while a later
// row is selected leaves nothing selected (the rows after it moved up), a message added over it
// is selected, a swap of the selected row takes the selection with its message, and a row the
// socket moves between Remove's press and release is the one the release takes.
TEST_F(EditorTest, TheSelectionFollowsChangesOverTheSocketAndRemoveTakesOnlyTheMessageSelected) {
  WriteShippedMessages();
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
  const auto ctl = [&](const std::vector<std::string>& args) {
    const CommandResult r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << "vellumorctl " << args.front() << ": " << r.output;
    return r.output;
  };
  const auto texts = [&] {
    std::vector<std::string> list;
    const auto reply = nlohmann::json::parse(ctl({"--json", "messages"}), nullptr, false);
    if (reply.is_object() && reply.contains("messages"))
      for (const auto& m : reply["messages"]) list.push_back(m.value("text", ""));
    return list;
  };
  using Texts = std::vector<std::string>;

  ctl({"add", "text", "--text", "Third"});
  ClickAt(RowStrip(2));
  ctl({"remove", "1"});  // "Send me your messages" moves up to row 1, "Third" to row 2
  ClickAt(kRemove);
  EXPECT_EQ(texts(), (Texts{"Send me your messages", "Third"})) << "Remove took a row not selected";

  ctl({"add", "text", "--text", "Fourth"});
  ClickAt(kRemove);
  EXPECT_EQ(texts(), (Texts{"Send me your messages", "Third"})) << "Remove missed the added row";

  ClickAt(RowStrip(1));
  ctl({"swap", "1", "2"});
  ClickAt(kRemove);
  EXPECT_EQ(texts(), (Texts{"Third"})) << "Remove missed the message the swap moved";

  // Remove takes the selection at its press and removes at its release: a row removed over the
  // socket in between moves the message up, and the release still takes that message.
  ctl({"add", "text", "--text", "Fifth"});
  ClickAt(RowStrip(2));
  const auto pointer = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(RunCommand(argv, Environment(), 10s).exitCode, 0) << args.front();
    std::this_thread::sleep_for(150ms);
  };
  pointer({"mousemove", "--window", window_, std::to_string(kRemove.x), std::to_string(kRemove.y),
           "sleep", "0.05", "mousedown", "1"});
  ctl({"remove", "1"});
  pointer({"mouseup", "1"});
  EXPECT_EQ(texts(), Texts{}) << "the release did not take the message selected at the press";
}

TEST_F(EditorTest, AnAnimatedGifChosenFillsThePicturesAndAPngPlaysFromItsCopy) {
  WriteNoMessages();
  // Four frames, a vertical bar moving right, 150 ms each; a PNG with a transparent half.
  std::vector<testing::GifFrame> frames;
  for (int i = 0; i < 4; ++i) {
    frames.push_back(testing::GifFrame{0, 0, 21, 7, [i](int x, int) { return x / 3 == i ? 1 : 0; },
                                       DISPOSE_DO_NOT, 15, NO_TRANSPARENT_COLOR, false});
  }
  const fs::path gif = media_ / "Wave.gif";
  const fs::path png = media_ / "Half.png";
  WriteFile(gif, testing::MakeGif(21, 7, {{255, 255, 255}, {0, 0, 0}}, frames));
  testing::PngOptions rgba;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  const auto halfDark = [](int x, int y) { return y == 3 || x == 0; };
  WriteFile(png, testing::MakePng(
                     21, 7,
                     [&](int x, int y) {
                       return halfDark(x, y)
                                  ? testing::Rgba{0, 0, 0, static_cast<uint8_t>(x < 10 ? 255 : 0)}
                                  : testing::Rgba{255, 255, 255, 255};
                     },
                     rgba));
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());

  // A picture message; its fourth picture typed in, then the GIF chosen for the first with a
  // double click in the file chooser: it fills pictures 1 to 3 and stops at the fourth.
  ClickAt(kAdd);
  ClickAt(kAddMenuBitmap);
  ClickAt(PictureButton(1));
  ClickAt(PictureField(4));
  TypeText(png.string());
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(PictureField(1), gif.string()));
  ClickAt(kPictureListClose);
  ClickAt(RowStrip(1));

  Strip strip(21 * 8, 0);
  for (int f = 0; f < 3; ++f) {
    for (int x = 0; x < 21; ++x)
      for (int row = 0; row < 8; ++row) strip.push_back(row < 7 && x / 3 == f ? 1 : 0);
  }
  for (int x = 0; x < 21; ++x)
    for (int row = 0; row < 8; ++row)
      strip.push_back(row < 7 && halfDark(x, 6 - row) && x < 10 ? 1 : 0);
  std::string ini = SendAndExpect({LeftScroll(strip)}, "three frames, then the PNG");
  for (int k = 1; k <= 3; ++k) {
    const std::string key = "BitmapMessage1_PictureFile" + std::to_string(k);
    EXPECT_EQ(IniValue(ini, key), "Resource\\" + key + ".bmp") << ini;
  }
  // The PNG's copy keeps its extension, and it is what plays.
  EXPECT_EQ(IniValue(ini, "BitmapMessage1_PictureFile4"),
            "Resource\\BitmapMessage1_PictureFile4.png")
      << ini;
  EXPECT_EQ(ReadFile(ProgramFolder() / "Resource" / "BitmapMessage1_PictureFile4.png"),
            ReadFile(png));
  EXPECT_EQ(IniValue(ini, "BitmapMessage1_PictureFile5"), "") << ini;
  EXPECT_TRUE(PromptLines().empty()) << ReadFile(PromptLog());
}

TEST_F(EditorTest, ACharacterWindows1252LacksIsRefusedAtTypingAndTheRestIsSent) {
  WriteNoMessages();
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
  ClickAt(kAdd);
  ClickAt(kAddMenuText);
  ClickAt(TextField(1));
  TypeText("Hi \xD0\x96!");  // "Hi Ж!": the Ж has no place in LED.ini
  const auto hi = LeftScroll(TextStrip(FontPath(), "Hi !", 21));
  const std::string ini = SendAndExpect({hi}, "the text without the refused character");
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "Hi !") << ini;
}

// A name Windows-1252 lacks (the check mark) stays the file's real path until the save copies it
// into Resource under its generated name, which then plays.
TEST_F(EditorTest, AChosenPictureWhoseNameWindows1252LacksIsCopiedAndPlays) {
  WriteNoMessages();
  const fs::path picture = media_ / "bild-\xC3\xA4\xC3\xB6 \xE2\x9C\x93.bmp";
  const auto dark = [](int x, int y) { return (y == 0 && x < 10) || x == y; };
  WriteFile(picture, BmpFile(21, 7, dark));
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
  ClickAt(kAdd);
  ClickAt(kAddMenuBitmap);
  ClickAt(PictureButton(1));
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(PictureField(1), picture.string()));
  ClickAt(kPictureListClose);
  ClickAt(RowStrip(1));

  Strip strip(21 * 8, 0);
  for (int x = 0; x < 21; ++x)
    for (int row = 0; row < 8; ++row) strip.push_back(row < 7 && dark(x, 6 - row) ? 1 : 0);
  const std::string ini = SendAndExpect({LeftScroll(strip)}, "the chosen picture");
  EXPECT_EQ(IniValue(ini, "BitmapMessage1_PictureFile1"),
            "Resource\\BitmapMessage1_PictureFile1.bmp")
      << ini;
  EXPECT_EQ(ReadFile(ProgramFolder() / "Resource" / "BitmapMessage1_PictureFile1.bmp"),
            ReadFile(picture));
  EXPECT_TRUE(PromptLines().empty()) << ReadFile(PromptLog());
}

}  // namespace
}  // namespace vellumor::e2e
