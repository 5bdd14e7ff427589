// The headless program from a service manager's seat: what it plays, what it logs, how it stops,
// reloads, refuses, tells systemd how it is doing, and where an installed copy keeps its files.
#include <signal.h>
#include <sys/stat.h>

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
  const auto ctl = [&](const std::vector<std::string>& arguments) { return Ctl(arguments, kJson); };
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

// READY=1 comes before the board's first look and the monitor's start: what is asked in that
// moment is answered and nothing of it is lost.
TEST_F(HeadlessTest, RequestsTheMomentReadyIsSaidAreAnsweredAndKept) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  const auto ctl = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {(program_ / "vellumorctl").string(), "--json"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return e2e::RunCommand(argv, Environment(), 30s);
  };
  const auto notified = ctl({"notify", "Early"});
  EXPECT_EQ(notified.exitCode, 0) << notified.output << Log();
  const auto status = ctl({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.output << Log();
  EXPECT_NE(status.output.find("\"connected\""), std::string::npos) << status.output;
  EXPECT_TRUE(WaitForRun(Scroll("Early", 5), 60s)) << "the early notification was lost\n" << Log();
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 5), 60s)) << Log();
  EXPECT_TRUE(notify_->WaitFor("STATUS=playing", 1, 10s)) << Log();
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
  // Several ticks (each opens the board again): it is said once, not on every tick.
  const int opened = board_->Connections();
  for (const auto deadline = Clock::now() + 20s;
       board_->Connections() < opened + 5 && Clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  EXPECT_GE(board_->Connections(), opened + 5) << "the program stopped looking for the board";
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

// vellumorctl with --json, given the time a save that keeps failing takes to answer.
const e2e::CtlOptions kJsonSlow = e2e::CtlOptions().Json().Timeout(60s);

// A save that cannot write LED.ini never leaves the board dark: it plays what LED.ini holds,
// says so in the log, in STATUS= and in `status`, tries again until the write works, and
// `vellumorctl send` waits for the outcome and fails with it.
TEST_F(HeadlessTest, AFailedSaveStillPlaysWhatLedIniHoldsAndIsTriedAgain) {
  WriteFile(program_ / "LED.ini", FastSettings());
  fs::create_directory(program_ / "LED.ini.new");  // the settings write cannot go through
  Start();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s))
      << "a failed save left the board dark\n"
      << Log();
  EXPECT_TRUE(WaitForLog("the messages could not be saved (", 10s)) << Log();
  EXPECT_TRUE(WaitForLog("trying again in 2 s", 10s)) << Log();
  EXPECT_TRUE(WaitForLog("trying again in 4 s", 20s)) << "no retry with a longer wait\n" << Log();
  const auto ctl = [&](const std::vector<std::string>& arguments) {
    return Ctl(arguments, kJsonSlow);
  };
  auto status = ctl({"status"});
  EXPECT_NE(status.output.find("\"saved\":false"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("\"retry\":"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("\"playing\":true"), std::string::npos) << status.output;
  EXPECT_TRUE(
      notify_->WaitFor("STATUS=playing; the messages could not be saved, trying again", 1, 10s));

  const auto send = ctl({"send"});
  EXPECT_EQ(send.exitCode, 1) << send.output;
  EXPECT_NE(send.output.find("\"event\":\"save_failed\""), std::string::npos) << send.output;
  EXPECT_NE(send.output.find("LED.ini\",\"reason\":\"Is a directory\""), std::string::npos)
      << send.output;

  // Once the write can go through, the next try saves, and says so.
  fs::remove(program_ / "LED.ini.new");
  EXPECT_TRUE(WaitForLog("the messages are saved again", 60s)) << Log();
  status = ctl({"status"});
  EXPECT_NE(status.output.find("\"saved\":true"), std::string::npos) << status.output;
}

// A save that leaves a file out says which and why, and `vellumorctl send` fails with it.
TEST_F(HeadlessTest, ASaveThatCouldNotCopyAFileSaysWhichAndSendFails) {
  const std::string missing = (root_ / "gone" / "voice.wav").string();
  WriteFile(program_ / "LED.ini",
            Settings("MessageTotalNumber=1\n" + TextRow(1, "Welcome to Vellumor!", missing)));
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  const auto send = Ctl({"send"}, kJsonSlow);
  EXPECT_EQ(send.exitCode, 1) << send.output;
  EXPECT_NE(send.output.find("\"not_copied\":[{\"file\":\"" + missing +
                             "\",\"reason\":\"it can not be opened: No such file or directory\"}]"),
            std::string::npos)
      << send.output;
  const auto words = Ctl({"send"}, e2e::CtlOptions().Timeout(60s));
  EXPECT_EQ(words.exitCode, 1) << words.output;
  EXPECT_NE(words.output.find("Saved 1 message(s)"), std::string::npos) << words.output;
}

// A Send while an apply is saving (here the start-up apply, and one within half a second of the
// start) ends that run, waits for its save to end and then saves and plays: no collision in the
// staging folder, `saved` for every send, and the board plays.
TEST_F(HeadlessTest, SendsDuringAnApplyEndItThenSaveAndPlay) {
  // A large sound to copy keeps each save busy for a while.
  const fs::path big = root_ / "media" / "big.wav";
  fs::create_directories(big.parent_path());
  {
    std::ofstream out(big, std::ios::binary);
    const std::string block(1 << 20, 'R');
    for (int i = 0; i < 256; ++i) out << block;
  }
  WriteFile(program_ / "LED.ini",
            Settings("MessageTotalNumber=1\n" + TextRow(1, "Welcome to Vellumor!", big.string())));
  Start();
  // As soon as the socket answers: within half a second of the start, before the start-up
  // apply, which then ends this one.
  e2e::CommandResult first;
  const auto startedAt = Clock::now();
  do {
    first = Ctl({"send"}, e2e::CtlOptions().Timeout(60s));
  } while (first.exitCode == 3 && Clock::now() - startedAt < 30s);
  EXPECT_EQ(first.exitCode, 0) << first.output << Log();
  ASSERT_TRUE(WaitForLog("applying 1 messages", 30s)) << Log();
  const auto second = Ctl({"send"}, e2e::CtlOptions().Timeout(60s));
  EXPECT_EQ(second.exitCode, 0) << second.output << Log();
  EXPECT_NE(second.output.find("Saved 1 message(s)"), std::string::npos) << second.output;
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  // A save may still be under way (the start-up apply can come after the Sends, and stops the
  // player while it saves); once the last one ends the board plays again, and no save leaves
  // its staging folder behind.
  const auto deadline = Clock::now() + 60s;
  e2e::CommandResult status;
  do {
    status = Ctl({"status"}, kJsonSlow);
    if (status.output.find("\"playing\":true") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < deadline);
  EXPECT_NE(status.output.find("\"playing\":true"), std::string::npos) << status.output;
  while (fs::exists(program_ / "TempResource") && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(program_ / "TempResource"));
  EXPECT_EQ(Log().find("Can not create temp resource directory!"), std::string::npos) << Log();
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

// A reload only reads. A file that is empty or not a regular file leaves the messages as they
// were, and the file as it is; a file still being written is read once it is whole; a link is
// read through and stays a link.
TEST_F(HeadlessTest, SighupOnlyReadsAndKeepsTheMessagesWhenTheFileCannotBeRead) {
  const fs::path ini = program_ / "LED.ini";
  WriteFile(ini, FastSettings());
  auto& program = Start();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  const auto reload = [&](size_t count) {
    ASSERT_EQ(kill(program.Pid(), SIGHUP), 0);
    const auto deadline = Clock::now() + 20s;
    const auto reloads = [&] {
      const std::string log = Log();
      size_t n = 0;
      for (const char* mark : {"reloaded LED.ini", "LED.ini was not read again"}) {
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
      }
      return n;
    };
    while (reloads() < count && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_GE(reloads(), count) << Log();
  };

  WriteFile(ini, "");
  reload(1);
  EXPECT_TRUE(WaitForLog("LED.ini was not read again (it is empty); the 2 messages stay", 1s))
      << Log();
  EXPECT_EQ(fs::file_size(ini), 0u) << "a reload wrote LED.ini";
  EXPECT_FALSE(fs::exists(program_ / "LED.ini.bak"));

  fs::remove(ini);
  ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
  reload(2);
  EXPECT_TRUE(WaitForLog("(it is not a regular file); the 2 messages stay", 1s)) << Log();
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(ini))) << "a reload replaced the pipe";
  size_t framesBefore = FramesSoFar();
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s, framesBefore))
      << "the messages it had stopped playing\n"
      << Log();

  // Half a file when the signal comes, the rest a moment later: the whole file is read.
  fs::remove(ini);
  const std::string whole =
      Settings("MessageTotalNumber=2\n" + TextRow(1, "Written") + TextRow(2, "Whole!"));
  WriteFile(ini, whole.substr(0, whole.find("MessageType2")));
  ASSERT_EQ(kill(program.Pid(), SIGHUP), 0);
  // The rest comes later on purpose: the reload must wait for the whole file.
  std::this_thread::sleep_for(200ms);
  WriteFile(ini, whole);
  reload(3);
  EXPECT_TRUE(WaitForLog("reloaded LED.ini: 2 messages", 1s)) << Log();
  EXPECT_EQ(ReadFile(ini), whole) << "a reload wrote LED.ini";

  // A link is read through, and neither it nor the file it names is written.
  const fs::path kept = root_ / "kept.ini";
  const std::string linked = Settings("MessageTotalNumber=1\n" + TextRow(1, "Linked!"));
  WriteFile(kept, linked);
  fs::remove(ini);
  fs::create_symlink(kept, ini);
  framesBefore = FramesSoFar();
  reload(4);
  EXPECT_TRUE(WaitForLog("reloaded LED.ini: 1 messages", 1s)) << Log();
  EXPECT_TRUE(WaitForRun(Scroll("Linked!", 8), 60s, framesBefore)) << Log();
  EXPECT_TRUE(fs::is_symlink(ini));
  EXPECT_EQ(ReadFile(kept), linked);
  EXPECT_TRUE(program.Running());
}

// A board that keeps its connection but reads nothing is said once in the log and in `status`,
// and said to be well again once it reads.
TEST_F(HeadlessTest, ABoardThatTakesNoReportsIsLoggedOnce) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
  board_->SetReading(false);
  const std::string notice = "has taken no report for 5 seconds";
  ASSERT_TRUE(WaitForLog(notice, 30s)) << Log();
  const auto status = Ctl({"status"}, kJsonSlow);
  EXPECT_NE(status.output.find("\"stalled\":true"), std::string::npos) << status.output;
  // Longer than the five seconds after which it would be said again: a silence, which no
  // event marks.
  std::this_thread::sleep_for(6s);
  const std::string log = Log();
  EXPECT_EQ(log.find(notice), log.rfind(notice)) << "said more than once\n" << log;
  board_->SetReading(true);
  EXPECT_TRUE(WaitForLog("the board takes reports again", 30s)) << Log();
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
  // An installed layout: bin/ holds the executables alone (Vellumor and the programs it hands
  // over to), share/vellumor/ what ships.
  const fs::path prefix = root_ / "prefix";
  fs::create_directories(prefix / "bin");
  for (const char* name : {"Vellumor", "vellumord", "vellumor-window"}) {
    if (fs::exists(program_ / name)) fs::copy_file(program_ / name, prefix / "bin" / name);
  }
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
