#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Paths.h"

namespace vellumor {
namespace {

TEST(Paths, ProgramFolderIsTheFolderOfThisExecutable) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
#ifdef _WIN32
  const char* const name = "vellumor_platform_tests.exe";
#else
  const char* const name = "vellumor_platform_tests";
#endif
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / name));
  EXPECT_NE(folder.back(), '/');
}

TEST(Paths, MediaPathRule) {
  struct Case {
    const char* stored;
    const char* resolved;
  } cases[] = {
      {"Resource\\TextMessageVoiceFile2.wav", "/prog/Resource/TextMessageVoiceFile2.wav"},
      {"C:\\pics\\Logo.JPG", "C:/pics/Logo.JPG"},      // a colon anywhere: used as it stands
      {"/home/user/tune.wav", "/home/user/tune.wav"},  // POSIX absolute
      {"\\\\server\\share\\a.wav", "/prog///server/share/a.wav"},  // no colon: relative
      {"x\xE9.wav", "/prog/x\xC3\xA9.wav"},                        // Windows-1252 becomes UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ResolveMediaPath("/prog", c.stored), c.resolved);
  }
}

TEST(Paths, ExtensionComesFromTheFileNameOnly) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"C:\\pics\\Logo.JPG", ".jpg"},     {"/a/b/photo.Jpeg", ".jpeg"},
      {"C:\\my.music\\tune", ".wav"},  // the dot belongs to a folder: the default applies
      {"/home/me/my.music/tune", ".wav"}, {"tune", ".wav"},
      {"archive.tar.GZ", ".gz"},          {"trailingdot.", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MediaExtension(c.path, ".wav"), c.extension);
  }
}

TEST(Paths, StoredAndNativeForms) {
  EXPECT_EQ(NativeFromStored("Resource\\a\\b.bmp"), "Resource/a/b.bmp");
  EXPECT_EQ(StoredFromNative("/home/\xC3\xA9t\xC3\xA9/\xE4\xB8\xAD.bmp"), "/home/\xE9t\xE9/?.bmp");
  EXPECT_EQ(JoinPath("/prog", "LED.ini"), "/prog/LED.ini");
  EXPECT_EQ(JoinPath("/prog/", "LED.ini"), "/prog/LED.ini");
  EXPECT_TRUE(IsAbsoluteStoredPath("D:x.wav"));
  EXPECT_FALSE(IsAbsoluteStoredPath("Resource\\x.wav"));
}

// A path the code page cannot hold keeps every byte to the file, and only such a path is kept so.
TEST(Paths, APathWindows1252CannotHoldIsKeptNativeUntilItIsCopied) {
  const std::string check = "/m/bild-\xC3\xA4\xC3\xB6 \xE2\x9C\x93.bmp";  // ä ö ✓
  const std::string stored = StoredFromNativePath(check);
  EXPECT_TRUE(IsNativeStoredPath(stored));
  EXPECT_EQ(NativeFromStored(stored), check);
  EXPECT_EQ(ResolveMediaPath("/prog", stored), check);
  EXPECT_TRUE(IsAbsoluteStoredPath(stored));
  EXPECT_EQ(DisplayFromStored(stored), check);
  EXPECT_EQ(MessageFromStored(stored), "/m/bild-\xE4\xF6 ?.bmp");
  EXPECT_EQ(MediaExtension(stored, ".wav"), ".bmp");

  EXPECT_EQ(StoredFromNativePath("/m/\xC3\xA4.bmp"), "/m/\xE4.bmp");  // the code page holds ä
  const std::string relative = StoredFromNativePath("pics/\xE2\x9C\x93.bmp");
  EXPECT_FALSE(IsAbsoluteStoredPath(relative));
  EXPECT_EQ(ResolveMediaPath("/prog", relative), "/prog/pics/\xE2\x9C\x93.bmp");
}

TEST(Paths, ARelativePathStaysInsideItsFolderUnlessItClimbsOut) {
  struct Case {
    const char* stored;
    bool inside;
  } cases[] = {
      {"Resource\\a.bmp", true},
      {"Resource\\..\\a.bmp", true},
      {"./a/../b/./c.wav", true},
      {"", true},
      {"Resource\\..\\..\\..\\etc\\passwd", false},
      {"..\\a.bmp", false},
      {"a/../../b", false},
      {"Resource/..//../x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(StaysInsideFolder(c.stored), c.inside);
  }
}

}  // namespace
}  // namespace vellumor
