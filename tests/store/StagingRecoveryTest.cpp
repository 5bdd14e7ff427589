#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "platform/FileSystem.h"
#include "store/StagingMarker.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

TEST(StagingRecovery, NothingToRecover) {
  StoreFixture f;
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
}

struct RecoveryCase {
  const char* name;
  const char* marker;  // marker content, or null for none
  bool committed;      // whether the staged file ends up in Resource
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class StagingRecoveryByMarker : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(StagingRecoveryByMarker, CommitsOrDiscardsAndRemovesTheFolder) {
  StoreFixture f;
  f.folder.Write("Resource/TextMessageVoiceFile1.wav", "old");
  f.folder.Write("TempResource/TextMessageVoiceFile1.wav", "new");
  f.folder.Write("TempResource/sub/stray", "x");
  if (GetParam().marker != nullptr)
    f.folder.Write("TempResource/.vellumor-staging", GetParam().marker);
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"),
            GetParam().committed ? "new" : "old");
  EXPECT_FALSE(fs::exists(f.folder / "Resource/.vellumor-staging"));
  EXPECT_TRUE(f.prompt.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StagingRecoveryByMarker,
                         ::testing::Values(RecoveryCase{"Committed", "committed-by-settings\n",
                                                        true},
                                           RecoveryCase{"Staging", "staging\n", false},
                                           RecoveryCase{"NoMarker", nullptr, false},
                                           RecoveryCase{"DamagedMarker", "commit", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The program ended between replacing LED.ini and noting it in the marker: the fingerprint of
// the file on disk tells whether the new settings file made it.
TEST(StagingRecovery, PendingMarkerCommitsOnlyWhenLedIniIsTheNewFile) {
  for (const bool renamed : {true, false}) {
    StoreFixture f;
    const std::string newSettings = "[MessageInformation]\r\nMessageTotalNumber=1\r\n";
    f.folder.Write("LED.ini",
                   renamed ? newSettings : "[MessageInformation]\r\nMessageTotalNumber=0\r\n");
    f.folder.Write("Resource/TextMessageVoiceFile1.wav", "old");
    f.folder.Write("TempResource/TextMessageVoiceFile1.wav", "new");
    ASSERT_TRUE(WriteStagingMarker((f.folder / "TempResource").string(), StagingState::Pending,
                                   SettingsFingerprint(newSettings)));
    EXPECT_EQ(f.store->RecoverStaging(), 1);
    EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), renamed ? "new" : "old")
        << renamed;
    EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  }
}

// A save whose commit failed leaves the folder with its copies and a marker saying that LED.ini
// names them; at the next start they are committed, and saving works again.
TEST(StagingRecovery, CommitsWhatAnInterruptedSaveAlreadyNamed) {
  StoreFixture f;
  f.folder.Write("outside/a.wav", "sound");
  f.store->AddMessage(MessageType::TEXT);
  f.store->WriteText(1, RecordText::VoiceFile, 0, (f.folder / "outside/a.wav").string());
  fs::remove_all(f.folder / "Resource");
  f.store->Save();
  ASSERT_TRUE(fs::exists(f.folder / "TempResource/TextMessageVoiceFile1.wav"));
  EXPECT_EQ(ReadStagingMarker((f.folder / "TempResource").string()),
            StagingState::CommittedBySettings);

  fs::create_directory(f.folder / "Resource");
  f.Reload();
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), "sound");
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  f.prompt.Clear();
  f.store->Save();
  EXPECT_TRUE(f.prompt.Texts().empty());
}

// A save that ends while it is still copying had not replaced LED.ini yet: its copies are
// discarded. (The kill run in tests/e2e ends real saves at random moments.)
TEST(StagingRecovery, DiscardsWhatAnInterruptedSaveHadNotNamedYet) {
  testing::TempProgramFolder folder;
  folder.Write("outside/a.wav", "sound");
  folder.Write("Resource/TextMessageVoiceFile1.wav", "old");
  fs::create_directory(folder / "TempResource");
  ASSERT_TRUE(WriteStagingMarker((folder / "TempResource").string(), StagingState::Staging));
  ASSERT_TRUE(CopyFileReplacing((folder / "outside/a.wav").string(),
                                (folder / "TempResource/TextMessageVoiceFile1.wav").string()));
  MessageStore store(folder.Str(), nullptr);
  EXPECT_EQ(store.RecoverStaging(), 1);
  EXPECT_EQ(folder.Read("Resource/TextMessageVoiceFile1.wav"), "old");
  EXPECT_FALSE(fs::exists(folder / "TempResource"));
}

#ifndef _WIN32  // symbolic links need privileges on Windows, and Wine makes none
// Links are removed as links: neither what they point to nor a folder they lead to is touched,
// and the next save works.
TEST(StagingRecovery, RemovesLinksWithoutFollowingThem) {
  for (const bool folderIsLink : {false, true}) {
    StoreFixture f;
    f.folder.Write("outside/keep.txt", "keep");
    f.folder.Write("outside/dir/inner.txt", "inner");
    if (folderIsLink) {
      fs::create_directory_symlink(f.folder / "outside/dir", f.folder / "TempResource");
    } else {
      f.folder.Write("TempResource/.vellumor-staging", "committed-by-settings\n");
      fs::create_symlink(f.folder / "outside/keep.txt",
                         f.folder / "TempResource/TextMessageVoiceFile1.wav");
      fs::create_directory(f.folder / "TempResource/sub");
      fs::create_directory_symlink(f.folder / "outside/dir", f.folder / "TempResource/sub/link");
    }
    EXPECT_EQ(f.store->RecoverStaging(), 1) << folderIsLink;
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder / "TempResource")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder / "Resource/TextMessageVoiceFile1.wav")));
    EXPECT_EQ(f.folder.Read("outside/keep.txt"), "keep");
    EXPECT_EQ(f.folder.Read("outside/dir/inner.txt"), "inner");
    EXPECT_TRUE(f.prompt.Texts().empty());
    f.store->AddMessage(MessageType::TEXT);
    EXPECT_TRUE(f.store->Save());
  }
}
#endif

// The temporary of a settings write that never reached its rename is removed; a folder of that
// name (not ours) is left alone.
TEST(StagingRecovery, RemovesAnUnfinishedSettingsTemporary) {
  StoreFixture f;
  f.folder.Write("LED.ini.new", "[MessageInformation]\r\nMessageTot");
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_FALSE(fs::exists(f.folder / "LED.ini.new"));
  fs::create_directory(f.folder / "LED.ini.new");
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_TRUE(fs::is_directory(f.folder / "LED.ini.new"));
}

// A file in the folder's place is not a staging folder: it is removed and saving works.
TEST(StagingRecovery, RemovesAFileThatHasTheFoldersName) {
  StoreFixture f;
  f.folder.Write("TempResource", "stray");
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  EXPECT_TRUE(f.store->Save());
}

#ifndef _WIN32  // a folder's permission bits, which Windows does not have
// What cannot be removed is reported once, with the folder and the reason.
TEST(StagingRecovery, ReportsAFolderItCannotEmpty) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may remove anything; the permission case needs a normal user";
  StoreFixture f;
  f.folder.Write("TempResource/sub/stuck.wav", "x");
  fs::permissions(f.folder / "TempResource/sub", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(f.store->RecoverStaging(), 0);
  fs::permissions(f.folder / "TempResource/sub", fs::perms::owner_all);
  const std::vector<std::string> texts = f.prompt.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Can not recover the temp resource directory " +
                          (f.folder / "TempResource").string()),
            std::string::npos);
  EXPECT_NE(texts[0].find("Permission denied"), std::string::npos);
}
#endif

TEST(StagingRecovery, KeepsTheFolderWhenACommitFails) {
  StoreFixture f;
  f.folder.Write("TempResource/TextMessageVoiceFile1.wav", "new");
  f.folder.Write("TempResource/.vellumor-staging", "committed-by-settings\n");
  fs::remove_all(f.folder / "Resource");
  EXPECT_EQ(f.store->RecoverStaging(), 0);
  // Said once, with the folder and the reason.
  const std::string staged = f.folder.Str() + "/TempResource/TextMessageVoiceFile1.wav";
  EXPECT_EQ(f.prompt.Texts(),
            (std::vector<std::string>{"Can not recover the temp resource directory " +
                                      f.folder.Str() + "/TempResource (" + staged +
                                      ": No such file or directory)! Nothing can be saved until "
                                      "it is removed."}));
  EXPECT_EQ(f.folder.Read("TempResource/TextMessageVoiceFile1.wav"), "new");
  EXPECT_EQ(ReadStagingMarker((f.folder / "TempResource").string()),
            StagingState::CommittedBySettings);
}

}  // namespace
}  // namespace vellumor
