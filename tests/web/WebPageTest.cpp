// The web page in a real browser (Debian's chromium, headless, driven by page_test.js through
// puppeteer-core) against the headless program and the simulated board: the login, a text and
// a picture message composed and sent, the live view, a notification, axe-core. The page's
// frames are compared here with the frames the board received.
#include <gmock/gmock.h>
#include <netinet/in.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "E2eMedia.h"
#include "HeadlessFixture.h"
#include "SignRows.h"
#include "support/LoopbackPort.h"

namespace vellumor::headless {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The page's screenshots go to the test's own folder; VELLUMOR_WEB_SCREENSHOTS names another
// (docs/, to take the pictures the README shows).
std::string ScreenshotFolder(const fs::path& fallback) {
  const char* folder = std::getenv("VELLUMOR_WEB_SCREENSHOTS");
  return folder != nullptr && folder[0] != '\0' ? std::string(folder) : fallback.string();
}

// What of the browser and its driver this machine lacks; empty when it has them all.
std::string MissingBrowser() {
  if (access("/usr/bin/chromium", X_OK) != 0) return "chromium is not installed";
  const fs::path modules = fs::path(VELLUMOR_WEB_NODE) / "node_modules" / "puppeteer-core";
  if (!e2e::HaveProgram("node") || !fs::exists(modules))
    return std::string("node or puppeteer-core is missing (npm ci in ") + VELLUMOR_WEB_NODE + ")";
  return {};
}

TEST_F(HeadlessTest, TheWebPageInABrowserComposesSendsNotifiesAndShowsTheBoardsFrames) {
  const std::string missing = MissingBrowser();
  if (!missing.empty()) GTEST_SKIP() << missing;
  WriteFile(program_ / "LED.ini", FastSettings());
  const int port = testing::FreeLoopbackPort();
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
            "[http]\nlisten=127.0.0.1:" + std::to_string(port) + "\n");
  Start();
  ASSERT_TRUE(WaitForLog("HTTP: serving", 20s)) << Log();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();

  const std::string url = Ctl({"http", "url"}, e2e::CtlOptions().Timeout(10s)).output;
  ASSERT_THAT(url, HasSubstr("/login?token="));
  const fs::path picture = root_ / "bar.bmp";
  e2e::WriteFile(picture, e2e::BmpFile(21, 7, [](int x, int y) { return x < 5 && y < 7; }));
  const fs::path result = root_ / "page.json";
  // Through sh, so that what node says on standard error is in the failure message too.
  const e2e::CommandResult run = e2e::RunCommand(
      {"/bin/sh", "-c", "exec /usr/bin/node \"$0\" \"$@\" 2>&1",
       std::string(VELLUMOR_SOURCE_DIR) + "/tests/web/page_test.js", url.substr(0, url.size() - 1),
       picture.string(), result.string(), ScreenshotFolder(root_)},
      {"PATH=/usr/bin:/bin", "HOME=" + home_.string(),
       "NODE_PATH=" + (fs::path(VELLUMOR_WEB_NODE) / "node_modules").string()},
      150s);
  const std::string output = ReadFile(result);
  ASSERT_EQ(run.exitCode, 0) << run.output << "\n" << output.substr(0, 2000) << "\n" << Log();
  const json page = json::parse(output);

  // What the page composed is what the program saved.
  const std::string ini = ReadFile(program_ / "LED.ini");
  EXPECT_THAT(ini, HasSubstr("TextMessageContent3=Hello web"));
  EXPECT_THAT(ini, HasSubstr("BitmapMessageName4=Logo"));
  EXPECT_THAT(ini,
              HasSubstr("BitmapMessage4_PictureFile1=Resource\\BitmapMessage4_PictureFile1.bmp"));
  EXPECT_THAT(ini, HasSubstr("MessageBrightness=2"));
  EXPECT_FALSE(page["tooLongError"].get<std::string>().empty());

  // Every frame the live view drew is one the board received.
  std::set<std::string> onBoard;
  for (const auto& frame : DecodeFrames(board_->Reports())) {
    std::string rows = e2e::Picture(frame);
    rows.pop_back();
    onBoard.insert(rows);
  }
  size_t drawn = 0;
  for (const auto& frame : page["frames"]) {
    EXPECT_TRUE(onBoard.count(frame.get<std::string>())) << frame.get<std::string>();
    ++drawn;
  }
  EXPECT_GT(drawn, 40u);
  // The text message's scroll reached the board, and the notification too.
  EXPECT_TRUE(WaitForRun(Scroll("Hello web", 10), 20s));
  bool door = false;
  for (const auto& frame : page["notificationFrames"]) door |= onBoard.count(frame) > 0;
  EXPECT_TRUE(door);
  for (const auto& finding : page["axe"]) {
    std::printf("axe-core (minor): %s\n", finding.dump().c_str());
  }
}

// Three boards side by side: the live view draws the whole sign, 63 LEDs a row, each frame one
// of the sign's steps and the canvas lit exactly where the frame says.
TEST_F(HeadlessTest, TheWebPagesLiveViewShowsTheWholeSpanSign) {
  const std::string missing = MissingBrowser();
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::vector<std::unique_ptr<vellumor::testing::SimulatedBoard>> extra;
  for (const char* name : {"board2.sock", "board3.sock"})
    extra.push_back(std::make_unique<vellumor::testing::SimulatedBoard>(board_->Folder(), name));
  WriteFile(program_ / "LED.ini", FastSettings());
  const int port = testing::FreeLoopbackPort();
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
            "[boards]\nmode=span\n\n[http]\nlisten=127.0.0.1:" + std::to_string(port) + "\n");
  Start();
  ASSERT_TRUE(WaitForLog("HTTP: serving", 20s)) << Log();
  const std::string url = Ctl({"http", "url"}, e2e::CtlOptions().Timeout(10s)).output;
  ASSERT_THAT(url, HasSubstr("/login?token="));
  const fs::path result = root_ / "sign.json";
  const e2e::CommandResult run =
      e2e::RunCommand({"/bin/sh", "-c", "exec /usr/bin/node \"$0\" \"$@\" 2>&1",
                       std::string(VELLUMOR_SOURCE_DIR) + "/tests/web/sign_test.js",
                       url.substr(0, url.size() - 1), result.string(), ScreenshotFolder(root_)},
                      {"PATH=/usr/bin:/bin", "HOME=" + home_.string(),
                       "NODE_PATH=" + (fs::path(VELLUMOR_WEB_NODE) / "node_modules").string()},
                      150s);
  const std::string output = ReadFile(result);
  ASSERT_EQ(run.exitCode, 0) << run.output << "\n" << output.substr(0, 2000) << "\n" << Log();
  const json page = json::parse(output);
  EXPECT_TRUE(page["errors"].empty()) << page["errors"].dump();

  const auto split = [](const std::string& text) {
    SignRows rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  };
  const std::string font = (program_ / "VellumorFont.txt").string();
  const std::set<SignRows> steps = ShippedStepsOnSign(font, 63);
  std::vector<SignRows> drawn;
  for (const auto& frame : page["frames"]) {
    drawn.push_back(split(frame.get<std::string>()));
    EXPECT_EQ(steps.count(drawn.back()), 1u) << "no step of the sign:\n" << Show(drawn.back());
  }
  ASSERT_GT(drawn.size(), 60u);
  EXPECT_GE(LongestRun(drawn, TextOnSign(font, "Welcome to Vellumor!", 63)), 20u);
  ASSERT_FALSE(page["canvas"].empty());
  for (const auto& canvas : page["canvas"]) {
    EXPECT_EQ(canvas["boards"], "3");
    EXPECT_EQ(canvas["heading"], "The sign");
    EXPECT_THAT(canvas["label"].get<std::string>(), HasSubstr("3 boards side by side, 63 by 7"));
    EXPECT_EQ(split(canvas["rows"]).size(), 7u);
    EXPECT_EQ(split(canvas["rows"])[0].size(), 63u);
    EXPECT_EQ(canvas["seen"], canvas["rows"]) << "the canvas is lit where the frame is not";
    // The sign keeps its shape: 63 x 7 LEDs of one pitch.
    EXPECT_NEAR(canvas["width"].get<double>() / canvas["height"].get<double>(), 63.0 / 7, 0.3);
  }
}

}  // namespace
}  // namespace vellumor::headless
