// The window program as installed under a prefix: the executables alone in bin/, the skin, font
// and default LED.ini in share/vellumor/. It must make the user's folder on first start, paint
// its skin from share/vellumor/ and play the messages of the copied LED.ini.
#include <gtest/gtest.h>

#include "E2eFixtures.h"

namespace vellumor::e2e {
namespace {

TEST_F(FastBoardTest, InstalledWindowMakesTheUsersFolderAndPaintsTheSharedSkin) {
  const fs::path prefix = Home().parent_path() / "prefix";
  const fs::path shared = prefix / "share" / "vellumor";
  fs::create_directories(prefix / "bin");
  fs::create_directories(shared);
  fs::copy_file(Executable(), prefix / "bin" / "Vellumor");
  // Where Vellumor is the launcher, the window program it starts lies beside it.
  if (fs::exists(ProgramFolder() / "vellumor-window")) {
    fs::copy_file(ProgramFolder() / "vellumor-window", prefix / "bin" / "vellumor-window");
  }
  for (const char* name : {"LED.ini", "VellumorFont.txt", "VellumorUnicodeFont.txt"}) {
    fs::copy_file(ProgramFolder() / name, shared / name);
  }
  fs::copy(ProgramFolder() / "UI", shared / "UI", fs::copy_options::recursive);

  ChildProcess program;
  ASSERT_TRUE(program.Start({(prefix / "bin" / "Vellumor").string()}, Environment(),
                            (Home().parent_path() / "installed.out").string(),
                            (Home().parent_path() / "installed.err").string()))
      << program.Error();
  const std::string window = WaitForMainWindow(20s);
  ASSERT_FALSE(window.empty()) << "no main window\n"
                               << ReadFile(Home().parent_path() / "installed.err");

  // The skin is painted: a window without its bitmaps is black.
  Grab grab;
  EXPECT_TRUE(WaitForGrab(
      window, grab, [&] { return grab.red + grab.green + grab.blue > 30; }, 10s))
      << "mean colour " << grab.red << ", " << grab.green << ", " << grab.blue;

  const auto frames = WaitForFrames(first_.size() < 12 ? first_.size() : 12, 30s);
  ExpectFrames(frames, 0, {first_.begin(), first_.begin() + 12}, "the first message, installed");

  const fs::path folder = Home() / ".local/share/vellumor";
  EXPECT_TRUE(fs::is_directory(folder / "Resource"));
  EXPECT_NE(ReadFile(folder / "LED.ini").find("TextMessageContent1=Welcome to Vellumor!"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "UI")) << "the skin stays in share/vellumor/";
  EXPECT_FALSE(fs::exists(prefix / "bin" / "LED.ini"));
  program.Stop();
}

}  // namespace
}  // namespace vellumor::e2e
