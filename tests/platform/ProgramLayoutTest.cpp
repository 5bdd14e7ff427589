#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/ProgramLayout.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLayoutTest, DecidesWhereSettingsSkinAndFontLive) {
  struct Case {
    const char* what;
    LayoutInputs in;
    std::string programFolder;
    std::string skinBase;
    std::string fontFile;
    bool portable;
  };
  LayoutInputs build;  // a build folder or a copied folder: everything beside the executable
  build.executableFolder = "/home/u/build/Vellumor";
  build.executableFolderHasIni = true;
  build.executableFolderWritable = true;
  build.home = "/home/u";

  LayoutInputs buildWithShare = build;  // a shared folder changes nothing for a portable folder
  buildWithShare.sharedFolder = "/usr/share/vellumor";

  LayoutInputs unfinished = build;  // no LED.ini and nothing installed: the checks say so there
  unfinished.executableFolderHasIni = false;

  LayoutInputs installed;
  installed.executableFolder = "/usr/bin";
  installed.sharedFolder = "/usr/share/vellumor";
  installed.home = "/home/u";

  LayoutInputs readOnlyCopy = build;  // a folder with LED.ini that cannot be written to
  readOnlyCopy.executableFolderWritable = false;
  readOnlyCopy.sharedFolder = "/opt/v/share/vellumor";

  LayoutInputs xdg = installed;
  xdg.xdgDataHome = "/data/u";
  LayoutInputs relativeXdg = installed;
  relativeXdg.xdgDataHome = "data";  // ignored, as the base directory rules say
  LayoutInputs service = installed;
  service.stateDirectory = "/var/lib/vellumor";
  service.xdgDataHome = "/data/u";
  LayoutInputs ownSkin = installed;
  ownSkin.userHasSkin = true;
  ownSkin.userHasFont = true;
  LayoutInputs noHome = installed;
  noHome.home.clear();

  const Case cases[] = {
      {"build folder", build, "/home/u/build/Vellumor", "/home/u/build/Vellumor",
       "/home/u/build/Vellumor/VellumorFont.txt", true},
      {"build folder beside an installed copy", buildWithShare, "/home/u/build/Vellumor",
       "/home/u/build/Vellumor", "/home/u/build/Vellumor/VellumorFont.txt", true},
      {"folder without LED.ini, not installed", unfinished, "/home/u/build/Vellumor",
       "/home/u/build/Vellumor", "/home/u/build/Vellumor/VellumorFont.txt", true},
      {"installed", installed, "/home/u/.local/share/vellumor", "/usr/share/vellumor",
       "/usr/share/vellumor/VellumorFont.txt", false},
      {"read-only folder of an installed prefix", readOnlyCopy, "/home/u/.local/share/vellumor",
       "/opt/v/share/vellumor", "/opt/v/share/vellumor/VellumorFont.txt", false},
      {"XDG_DATA_HOME", xdg, "/data/u/vellumor", "/usr/share/vellumor",
       "/usr/share/vellumor/VellumorFont.txt", false},
      {"relative XDG_DATA_HOME", relativeXdg, "/home/u/.local/share/vellumor",
       "/usr/share/vellumor", "/usr/share/vellumor/VellumorFont.txt", false},
      {"system service", service, "/var/lib/vellumor", "/usr/share/vellumor",
       "/usr/share/vellumor/VellumorFont.txt", false},
      {"the user's own skin and font", ownSkin, "/home/u/.local/share/vellumor",
       "/home/u/.local/share/vellumor", "/home/u/.local/share/vellumor/VellumorFont.txt", false},
      {"no home: the executable's folder", noHome, "/usr/bin", "/usr/bin",
       "/usr/bin/VellumorFont.txt", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    const ProgramLayout layout = DecideProgramLayout(tc.in);
    EXPECT_EQ(layout.programFolder, tc.programFolder);
    EXPECT_EQ(layout.skinBase, tc.skinBase);
    EXPECT_EQ(layout.fontFile, tc.fontFile);
    EXPECT_EQ(layout.portable, tc.portable);
    EXPECT_EQ(layout.sharedFolder, tc.portable ? "" : tc.in.sharedFolder);
    if (!tc.in.userHasFont) {  // both fonts come from the same folder
      const std::string folder = tc.fontFile.substr(0, tc.fontFile.rfind('/'));
      EXPECT_EQ(layout.unicodeFontFile, folder + "/VellumorUnicodeFont.txt");
    }
  }
  // Each font file on its own: the user's LED font beside the shipped Unicode font.
  const ProgramLayout mixed = DecideProgramLayout(ownSkin);
  EXPECT_EQ(mixed.unicodeFontFile, "/usr/share/vellumor/VellumorUnicodeFont.txt");
  ownSkin.userHasUnicodeFont = true;
  EXPECT_EQ(DecideProgramLayout(ownSkin).unicodeFontFile,
            "/home/u/.local/share/vellumor/VellumorUnicodeFont.txt");
}

TEST(ProgramLayoutTest, SeedingCreatesTheUserFolderOnceAndNeverReplacesItsSettings) {
  testing::TempProgramFolder root;
  root.Write("share/vellumor/LED.ini", "[MessageInformation]\nMessageTotalNumber=2\n");
  ProgramLayout layout;
  layout.portable = false;
  layout.sharedFolder = (root / "share/vellumor").string();
  layout.programFolder = (root / "home/.local/share/vellumor").string();

  std::string error = "untouched";
  ASSERT_TRUE(SeedProgramFolder(layout, &error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(root.Read("home/.local/share/vellumor/LED.ini"),
            "[MessageInformation]\nMessageTotalNumber=2\n");
  EXPECT_TRUE(fs::is_directory(root / "home/.local/share/vellumor/Resource"));
  EXPECT_TRUE(fs::is_empty(root / "home/.local/share/vellumor/Resource"));
#ifndef _WIN32  // Windows has no permission bits; the folder inherits the profile's access list
  struct stat st {};
  ASSERT_EQ(stat(layout.programFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's messages are the user's own";
#endif
  for (const auto& entry : fs::directory_iterator(layout.programFolder)) {
    EXPECT_TRUE(entry.path().filename() == "LED.ini" || entry.path().filename() == "Resource")
        << entry.path() << " left behind";
  }

  // The user's edits survive every later start, and so do their media.
  root.Write("home/.local/share/vellumor/LED.ini", "mine");
  root.Write("home/.local/share/vellumor/Resource/a.bmp", "BM");
  ASSERT_TRUE(SeedProgramFolder(layout, &error)) << error;
  EXPECT_EQ(root.Read("home/.local/share/vellumor/LED.ini"), "mine");
  EXPECT_EQ(root.Read("home/.local/share/vellumor/Resource/a.bmp"), "BM");
}

TEST(ProgramLayoutTest, SeedingReportsWhatItCannotCreate) {
  testing::TempProgramFolder root;
  root.Write("blocker", "a file where the folder should go");
  ProgramLayout layout;
  layout.portable = false;
  layout.sharedFolder = (root / "share/vellumor").string();  // holds no LED.ini

  layout.programFolder = (root / "blocker/vellumor").string();
  std::string error;
  EXPECT_FALSE(SeedProgramFolder(layout, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

  layout.programFolder = (root / "user").string();
  EXPECT_FALSE(SeedProgramFolder(layout, &error));
  EXPECT_NE(error.find("LED.ini"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(root / "user/LED.ini"));
  EXPECT_FALSE(fs::exists(root / "user/LED.ini.seed")) << "no half copy left behind";
  EXPECT_TRUE(fs::is_directory(root / "user/Resource"));
}

TEST(ProgramLayoutTest, PortableLayoutIsLeftAlone) {
  ProgramLayout layout;  // portable
  layout.programFolder = "/nonexistent/vellumor";
  std::string error = "x";
  EXPECT_TRUE(SeedProgramFolder(layout, &error));
  EXPECT_FALSE(fs::exists("/nonexistent/vellumor"));
}

}  // namespace
}  // namespace vellumor
