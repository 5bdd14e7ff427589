// The headless program from a service manager's seat: what it plays, what it logs, how it stops,
// reloads, refuses, tells systemd how it is doing, and where an installed copy keeps its files.
#include <signal.h>

#include <string>
#include <vector>

#include "HeadlessFixture.h"
#include "support/MqttTestSupport.h"

namespace vellumor::headless {
namespace {

// LED.ini with the given message section lines after the shipped tuning sections, speeds 20
// and 30 in the table.
std::string Settings(const std::string& messages) {
  return "[VellumorInformation]\nRollSpeed1=800\nRollSpeed2=700\nRollSpeed3=600\nRollSpeed4=500\n"
         "RollSpeed5=400\nRollSpeed6=30\nRollSpeed7=20\nRollSpeed8=100\nLowBrightness=0\n"
         "MiddleBrightness=1\nHighBrightness=2\n\n[MessageInformation]\nMessageBrightness=1\n" +
         messages;
}

std::string TextRow(int row, const std::string& text, const std::string& voice = "") {
  const std::string n = std::to_string(row);
  return "MessageRay" + n + "=0\nMessageRollSpeed" + n + "=20\nMessageRollDirection" + n +
         "=LEFT\nMessageType" + n + "=TEXT\nTextMessageContent" + n + "=" + text +
         "\nTextMessageVoiceFile" + n + "=" + voice + "\n";
}

bool MapsQtGui(pid_t pid) {
  const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
  return maps.find("libQt6Gui") != std::string::npos ||
         maps.find("libQt6Widgets") != std::string::npos;
}

bool MapsPlatformPlugin(pid_t pid) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find("/platforms/libq") !=
         std::string::npos;
}

TEST_F(HeadlessTest, PlaysTheStoredMessagesWithoutAnyDisplayAndStopsCleanlyOnSigterm) {
  WriteFile(program_ / "LED.ini", FastSettings());
  for (const char* executable : {"Vellumor", "vellumord"}) {
    SCOPED_TRACE(executable);
    const size_t index = programs_.size();
    const size_t framesBefore = FramesSoFar();
    const size_t readyBefore = notify_->Count("READY=1");
    auto& program =
        Start({},
              std::string(executable) == "Vellumor" ? std::vector<std::string>{"--headless"}
                                                    : std::vector<std::string>{},
              program_ / executable);
    ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 30), 60s, framesBefore))
        << "the board did not show the first message\n"
        << Log(index);
    EXPECT_TRUE(notify_->WaitFor("READY=1", readyBefore + 1, 5s));
    EXPECT_TRUE(notify_->WaitFor("STATUS=playing", index + 1, 5s));
    if (std::string(executable) == "vellumord") {
      EXPECT_FALSE(MapsQtGui(program.Pid())) << "vellumord links no Qt GUI module";
    }
    EXPECT_FALSE(MapsPlatformPlugin(program.Pid())) << "a headless run loads no platform plugin";
    const std::string environ = ReadFile("/proc/" + std::to_string(program.Pid()) + "/environ");
    EXPECT_EQ(environ.find("DISPLAY="), std::string::npos);
    EXPECT_NE(Log(index).find("vellumor: info: board connected"), std::string::npos) << Log(index);

    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(program.WaitExit(30s)) << "SIGTERM must end the program";
    EXPECT_EQ(program.ExitCode(), 0) << Log(index);
    EXPECT_TRUE(notify_->WaitFor("STOPPING=1", index + 1, 1s));
    EXPECT_TRUE(notify_->WaitFor("STATUS=stopped", index + 1, 1s));
    const std::string saved = ReadFile(program_ / "LED.ini");
    EXPECT_NE(saved.find("MessageTotalNumber=2"), std::string::npos) << saved;
    EXPECT_FALSE(fs::exists(program_ / "TempResource"));
  }
}

TEST_F(HeadlessTest, WhatTheWindowWouldShowInABoxIsLoggedAndTheBoardPlaysWhatItCan) {
  struct Case {
    const char* what;
    std::string settings;
    std::vector<std::string> logged;  // every one of these in the log
    std::string played;               // a message that must still reach the board
  };
  const std::string gone = "Resource\\gone.bmp";
  const Case cases[] = {
      {"a missing picture",
       Settings(
           "MessageTotalNumber=2\nMessageRay1=0\nMessageRollSpeed1=20\nMessageRollDirection1=LEFT\n"
           "MessageType1=BITMAP\nBitmapMessageName1=Pictures\nBitmapMessage1_PictureFile1=" +
           gone + "\nBitmapMessage1_VoiceFile1=\n" + TextRow(2, "Still here")),
       {"vellumor: warning: Can not open Resource\\gone.bmp!", "(row 1, file Resource\\gone.bmp)"},
       "Still here"},
      {"a damaged LED.ini",
       Settings("MessageTotalNumber=3\n" + TextRow(1, "First row") +
                "MessageType2=GARBAGE\n\x01\xFF no equals sign on this line\n[broken section\n" +
                TextRow(3, "Third row")),
       {"vellumor: warning: LED.ini names 3 messages but row 2 has the message type \"GARBAGE\"",
        "(row 2, file "},
       "First row"},
      {"a message count out of range",
       Settings("MessageTotalNumber=99\n" + TextRow(1, "Never shown")),
       {"vellumor: warning: LED.ini's MessageTotalNumber 99 is not 0 to 8"},
       ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const size_t index = programs_.size();
    const size_t framesBefore = FramesSoFar();
    WriteFile(program_ / "LED.ini", tc.settings);
    auto& program = Start();
    if (!tc.played.empty()) {
      EXPECT_TRUE(WaitForRun(Scroll(tc.played, 12), 60s, framesBefore)) << Log(index);
    } else {
      EXPECT_TRUE(notify_->WaitFor("READY=1", index + 1, 30s)) << Log(index);
    }
    for (const auto& line : tc.logged) {
      EXPECT_TRUE(WaitForLog(line, 10s, index)) << "missing: " << line << "\n" << Log(index);
    }
    EXPECT_TRUE(program.Running()) << "nothing in LED.ini may end the program";
    program.Stop();
  }
}

TEST_F(HeadlessTest, AnUnpluggedBoardIsLoggedAndPlaybackStartsAgainWhenItIsBack) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  const auto first = Scroll("Welcome to Vellumor!", 12);
  ASSERT_TRUE(WaitForRun(first, 60s)) << Log();
  board_->Unplug();
  EXPECT_TRUE(WaitForLog("vellumor: warning: board disconnected; waiting for the board", 10s))
      << Log();
  EXPECT_TRUE(notify_->WaitFor("STATUS=waiting for the board", 1, 10s));
  const size_t framesBefore = FramesSoFar();
  board_->Plug();
  EXPECT_TRUE(WaitForRun(first, 60s, framesBefore)) << "playback did not come back\n" << Log();
  EXPECT_TRUE(notify_->WaitFor("STATUS=playing", 2, 10s));
}

TEST_F(HeadlessTest, TheControlSocketAcceptsOnceReadyIsSaidAndStopAndPlayShowInTheStatus) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  // Ready means ready: the very first request after READY=1 is answered.
  const auto ctl = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {(program_ / "vellumorctl").string(), "--json"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return e2e::RunCommand(argv, Environment(), 30s);
  };
  auto status = ctl({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.output << Log();
  EXPECT_NE(status.output.find("\"version\""), std::string::npos) << status.output;

  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  ASSERT_TRUE(notify_->WaitFor("STATUS=playing", 1, 10s));
  status = ctl({"status"});
  EXPECT_NE(status.output.find("\"connected\":true"), std::string::npos) << status.output;

  EXPECT_EQ(ctl({"stop"}).exitCode, 0);
  EXPECT_TRUE(notify_->WaitFor("STATUS=stopped", 1, 10s)) << Log();
  const size_t framesBefore = FramesSoFar();
  EXPECT_EQ(ctl({"play"}).exitCode, 0);
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 5), 60s, framesBefore)) << Log();
  EXPECT_TRUE(notify_->WaitFor("STATUS=playing", 2, 10s));

  // A notification goes out through the same player, and the messages come back after it.
  EXPECT_EQ(ctl({"notify", "Hi"}).exitCode, 0);
  EXPECT_TRUE(WaitForRun(Scroll("Hi", 5), 60s, framesBefore)) << Log();
}

TEST_F(HeadlessTest, MqttReachesTheHeadlessProgramThroughTheSameCommands) {
  testing::MosquittoBroker broker;
  ASSERT_TRUE(broker.Start()) << broker.StartError();
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
            "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.Port()) +
                "\ntopic_prefix=hl/board\n");
  testing::TestClient client(broker.Port());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Subscribe("#"));
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_EQ(client.WaitFor("hl/board/availability", "online").payload, "online")
      << Log() << broker.Log();
  EXPECT_EQ(client.WaitFor("hl/board/state/playing", "ON").payload, "ON") << Log();
  const size_t framesBefore = FramesSoFar();
  client.Publish("hl/board/cmd/notify", R"({"text":"MQTT","request_id":"hl-1"})");
  EXPECT_NE(client.WaitFor("hl/board/reply/notify").payload.find("\"ok\":true"), std::string::npos);
  EXPECT_TRUE(WaitForRun(Scroll("MQTT", 5), 60s, framesBefore)) << Log();
}

TEST_F(HeadlessTest, ABoardThatMayNotBeOpenedIsLoggedOnceAndPlaysOnceItMay) {
  WriteFile(program_ / "LED.ini", FastSettings());
  board_->SetHello("DNY 1d34 0013 0100\n");
  board_->Unplug();
  board_->Plug();
  Start();
  const std::string denied =
      "vellumor: warning: a LED Message Board is present but may not be opened";
  ASSERT_TRUE(WaitForLog(denied, 10s)) << Log();
  EXPECT_TRUE(notify_->WaitFor("STATUS=waiting for the board", 1, 5s));
  std::this_thread::sleep_for(500ms);  // several ticks: it is said once, not on every tick
  const std::string log = Log();
  EXPECT_EQ(log.find(denied), log.rfind(denied)) << log;

  board_->SetHello("HID 1d34 0013 0100\n");
  board_->Unplug();
  board_->Plug();
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  EXPECT_NE(Log().find("vellumor: info: board connected"), std::string::npos);
}

TEST_F(HeadlessTest, SigtermDuringAnApplyLetsTheSaveFinishAndLeavesLedIniWhole) {
  // A big sound to copy into Resource/ keeps the apply run's save busy while the signal comes.
  const fs::path big = root_ / "media" / "big.wav";
  fs::create_directories(big.parent_path());
  {
    std::ofstream out(big, std::ios::binary);
    const std::string block(1 << 20, 'R');
    for (int i = 0; i < 192; ++i) out << block;
  }
  const std::string settings =
      Settings("MessageTotalNumber=2\n" + TextRow(1, "Welcome to Vellumor!", big.string()) +
               TextRow(2, "Second"));
  WriteFile(program_ / "LED.ini", settings);
  auto& program = Start();
  ASSERT_TRUE(WaitForLog("applying 2 messages", 30s)) << Log();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  ASSERT_TRUE(program.WaitExit(60s)) << "the program must end once the save is done";
  EXPECT_EQ(program.ExitCode(), 0) << Log();

  // Either the old file or the new one, never a part of one; no staging or temporary left.
  const std::string saved = ReadFile(program_ / "LED.ini");
  const bool old = saved == settings;
  const bool rewritten = saved.find("TextMessageVoiceFile1=Resource\\TextMessageVoiceFile1.wav") !=
                             std::string::npos &&
                         saved.find("TextMessageContent2=Second") != std::string::npos;
  EXPECT_TRUE(old || rewritten) << saved;
  EXPECT_FALSE(fs::exists(program_ / "TempResource")) << "the save was cut short";
  for (const auto& entry : fs::directory_iterator(program_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("LED.ini", 0) != 0 || name == "LED.ini") << name << " left behind";
  }
  const fs::path copied = program_ / "Resource" / "TextMessageVoiceFile1.wav";
  if (rewritten) {
    ASSERT_TRUE(fs::exists(copied));
    EXPECT_EQ(fs::file_size(copied), fs::file_size(big))
        << "LED.ini names a sound copied only in part";
  }
}

TEST_F(HeadlessTest, WatchdogPingsFollowThePlaybackAndAStalledStreamStopsThem) {
  WriteFile(program_ / "LED.ini", FastSettings());
  const fs::path stall = root_ / "stall";
  const std::vector<std::string> service = {"WATCHDOG_USEC=1000000",
                                            "VELLUMOR_TEST_STALL_FILE=" + stall.string()};
  auto& program = Start(service);
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  ASSERT_TRUE(notify_->WaitFor("WATCHDOG=1", 4, 10s)) << "no watchdog pings while playing";

  WriteFile(stall, "");
  ASSERT_TRUE(WaitForLog("vellumor: error: playback has stalled", 10s)) << Log();
  const size_t pings = notify_->Count("WATCHDOG=1");
  // Two whole watchdog intervals: systemd would have ended the service by now.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(notify_->Count("WATCHDOG=1"), pings) << "a stalled stream must not be reported alive";
  EXPECT_TRUE(program.Running());

  // Unstalled, the pings come back without a restart.
  fs::remove(stall);
  EXPECT_TRUE(notify_->WaitFor("WATCHDOG=1", pings + 2, 10s)) << Log();

  // Stalled again, the service manager ends it the hard way and starts it anew (what
  // Restart=on-watchdog does): the new copy starts, recovers and plays.
  WriteFile(stall, "");
  ASSERT_TRUE(WaitForLog("vellumor: error: playback has stalled", 10s)) << Log();
  ASSERT_TRUE(program.Kill());
  fs::remove(stall);
  const size_t framesBefore = FramesSoFar();
  Start(service);
  EXPECT_TRUE(notify_->WaitFor("READY=1", 2, 30s)) << Log(1);
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s, framesBefore)) << Log(1);
  EXPECT_TRUE(notify_->WaitFor("WATCHDOG=1", notify_->Count("WATCHDOG=1") + 2, 10s));
}

TEST_F(HeadlessTest, SigtermWhileThePlayerIsStalledStillEndsTheProgram) {
  WriteFile(program_ / "LED.ini", FastSettings());
  const fs::path stall = root_ / "stall";
  WriteFile(stall, "");
  auto& program = Start({"VELLUMOR_TEST_STALL_FILE=" + stall.string()});
  ASSERT_TRUE(
      board_->WaitFor([](const auto& reports) { return DecodeFrames(reports).size() >= 1; }, 60s))
      << Log();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  ASSERT_TRUE(program.WaitExit(30s));
  EXPECT_EQ(program.ExitCode(), 0) << Log();
}

TEST_F(HeadlessTest, SighupReadsLedIniAgainAndPlaysTheNewMessages) {
  WriteFile(program_ / "LED.ini", FastSettings());
  auto& program = Start();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  WriteFile(program_ / "LED.ini", Settings("MessageTotalNumber=1\n" + TextRow(1, "Reloaded!")));
  const size_t framesBefore = FramesSoFar();
  ASSERT_EQ(kill(program.Pid(), SIGHUP), 0);
  EXPECT_TRUE(WaitForLog("vellumor: info: reloaded LED.ini: 1 messages", 10s)) << Log();
  EXPECT_TRUE(WaitForRun(Scroll("Reloaded!", 12), 60s, framesBefore)) << Log();
  EXPECT_TRUE(program.Running());
  const std::string saved = ReadFile(program_ / "LED.ini");
  EXPECT_NE(saved.find("TextMessageContent1=Reloaded!"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Welcome"), std::string::npos) << "the old messages came back\n" << saved;
}

TEST_F(HeadlessTest, RefusalsAtStartAreLoggedAndEndTheProgramWithAnError) {
  // A second copy while one runs.
  auto& first = Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log(0);
  auto& second = Start();
  ASSERT_TRUE(second.WaitExit(30s));
  EXPECT_EQ(second.ExitCode(), 1);
  EXPECT_NE(Log(1).find("vellumor: error: Vellumor is running!"), std::string::npos) << Log(1);
  EXPECT_TRUE(first.Running());
  first.Stop();

  // A missing part of the program folder.
  fs::rename(program_ / "VellumorFont.txt", root_ / "font.txt");
  auto& third = Start();
  ASSERT_TRUE(third.WaitExit(30s));
  EXPECT_EQ(third.ExitCode(), 1);
  EXPECT_NE(Log(2).find("vellumor: warning: Can't find " +
                        (program_ / "VellumorFont.txt").string() + " !"),
            std::string::npos)
      << Log(2);
  fs::rename(root_ / "font.txt", program_ / "VellumorFont.txt");

  // An argument it does not know.
  auto& fourth = Start({}, {"--headless", "--frobnicate"});
  ASSERT_TRUE(fourth.WaitExit(30s));
  EXPECT_EQ(fourth.ExitCode(), 2);
  EXPECT_NE(Log(3).find("Unknown option 'frobnicate'"), std::string::npos) << Log(3);
  EXPECT_EQ(notify_->Count("READY=1"), 1u) << "a refused start never says it is ready";
}

TEST_F(HeadlessTest, HelpAndVersionPrintAndExitWithoutStartingAnything) {
  for (const char* executable : {"Vellumor", "vellumord"}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(executable) + " " + option);
      const auto result =
          e2e::RunCommand({(program_ / executable).string(), option}, Environment(), 30s);
      EXPECT_EQ(result.exitCode, 0);
      if (std::string(option) == "--help") {
        EXPECT_NE(result.output.find("Usage: " + std::string(executable) + " [options]"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("--headless"), std::string::npos) << result.output;
      } else {
        EXPECT_EQ(result.output, "Vellumor 1.0\n");
      }
    }
  }
  EXPECT_EQ(board_->Connections(), 0) << "printing help must not open the board";
}

// The window program where it cannot show a window, or given an option no one takes, says why
// in words and ends, instead of Qt's abort.
TEST_F(HeadlessTest, TheWindowProgramRefusesWithoutADisplayAndOnAnUnknownOption) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int exitCode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"no display", {}, {}, 1, "no display to show the window on"},
      {"no display, minimize", {"minimize"}, {}, 1, "Run `Vellumor --headless`"},
      {"unknown option",
       {"--frobnicate"},
       {"QT_QPA_PLATFORM=offscreen"},
       2,
       "unknown option '--frobnicate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Through a shell, for the program's standard error.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                     (program_ / "Vellumor").string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::vector<std::string> environment = Environment();
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    const auto result = e2e::RunCommand(argv, environment, 30s);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
  EXPECT_EQ(board_->Connections(), 0) << "a refused start must not open the board";
}

TEST_F(HeadlessTest, AnInstalledProgramKeepsItsFilesInTheUsersFolder) {
  // An installed layout: bin/ holds the executable alone, share/vellumor/ what ships.
  const fs::path prefix = root_ / "prefix";
  fs::create_directories(prefix / "bin");
  fs::copy_file(program_ / "Vellumor", prefix / "bin" / "Vellumor");
  const fs::path shared = prefix / "share" / "vellumor";
  fs::create_directories(shared);
  WriteFile(shared / "LED.ini", FastSettings());
  fs::copy_file(program_ / "VellumorFont.txt", shared / "VellumorFont.txt");
  fs::copy_file(program_ / "VellumorUnicodeFont.txt", shared / "VellumorUnicodeFont.txt");
  fs::copy(program_ / "UI", shared / "UI", fs::copy_options::recursive);
  const std::string shipped = ReadFile(shared / "LED.ini");

  struct Case {
    const char* what;
    std::vector<std::string> environment;
    fs::path folder;
  };
  const Case cases[] = {
      {"default", {}, home_ / ".local/share/vellumor"},
      {"XDG_DATA_HOME", {"XDG_DATA_HOME=" + (root_ / "data").string()}, root_ / "data/vellumor"},
      {"a system service's state directory",
       {"STATE_DIRECTORY=" + (root_ / "state").string()},
       root_ / "state"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const size_t index = programs_.size();
    const size_t framesBefore = FramesSoFar();
    auto& program = Start(tc.environment, {"--headless"}, prefix / "bin" / "Vellumor");
    EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s, framesBefore)) << Log(index);
    EXPECT_TRUE(WaitForLog("program folder " + tc.folder.string() + ";", 5s, index)) << Log(index);
    EXPECT_TRUE(fs::is_directory(tc.folder / "Resource"));
    const std::string saved = ReadFile(tc.folder / "LED.ini");
    EXPECT_NE(saved.find("TextMessageContent1=Welcome to Vellumor!"), std::string::npos) << saved;
    EXPECT_FALSE(fs::exists(tc.folder / "UI"))
        << "the skin is read from share/vellumor/, not copied";
    program.Stop();
    EXPECT_EQ(ReadFile(shared / "LED.ini"), shipped) << "the shared default is never written";
    EXPECT_FALSE(fs::exists(prefix / "bin" / "LED.ini"));
  }
}

}  // namespace
}  // namespace vellumor::headless
