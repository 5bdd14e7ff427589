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

}  // namespace
}  // namespace vellumor
