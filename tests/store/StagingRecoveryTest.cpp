#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StoreTestSupport.h"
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
  if (GetParam().marker != nullptr) f.folder.Write("TempResource/.vellumor-staging", GetParam().marker);
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), GetParam().committed ? "new" : "old");
  EXPECT_FALSE(fs::exists(f.folder / "Resource/.vellumor-staging"));
  EXPECT_TRUE(f.prompt.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StagingRecoveryByMarker,
                         ::testing::Values(RecoveryCase{"Committed", "committed-by-settings\n", true},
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
    f.folder.Write("LED.ini", renamed ? newSettings : "[MessageInformation]\r\nMessageTotalNumber=0\r\n");
    f.folder.Write("Resource/TextMessageVoiceFile1.wav", "old");
    f.folder.Write("TempResource/TextMessageVoiceFile1.wav", "new");
    ASSERT_TRUE(WriteStagingMarker((f.folder / "TempResource").string(), StagingState::Pending,
                                   SettingsFingerprint(newSettings)));
    EXPECT_EQ(f.store->RecoverStaging(), 1);
    EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), renamed ? "new" : "old") << renamed;
    EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  }
}

// A save whose commit failed leaves the folder with its copies and a marker saying that LED.ini
// names them; at the next start they are committed, and saving works again.
TEST(StagingRecovery, CommitsWhatAnInterruptedSaveAlreadyNamed) {
  StoreFixture f;
  f.folder.Write("outside/a.wav", "sound");
  f.store->AddMessage(TEXT);
  f.store->WriteText(1, RecordText::VoiceFile, 0, (f.folder / "outside/a.wav").string());
  fs::remove_all(f.folder / "Resource");
  f.store->Save();
  ASSERT_TRUE(fs::exists(f.folder / "TempResource/TextMessageVoiceFile1.wav"));
  EXPECT_EQ(ReadStagingMarker((f.folder / "TempResource").string()), StagingState::CommittedBySettings);

  fs::create_directory(f.folder / "Resource");
  f.Reload();
  EXPECT_EQ(f.store->RecoverStaging(), 1);
  EXPECT_EQ(f.folder.Read("Resource/TextMessageVoiceFile1.wav"), "sound");
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
  f.prompt.Clear();
  f.store->Save();
  EXPECT_TRUE(f.prompt.Texts().empty());
}

// A save that ends while it is still copying (here: the folder as it stood when its first message
// was shown) had not replaced LED.ini yet: its copies are discarded.
TEST(StagingRecovery, DiscardsWhatAnInterruptedSaveHadNotNamedYet) {
  testing::TempProgramFolder folder;
  folder.Write("outside/a.wav", "sound");
  folder.Write("Resource/TextMessageVoiceFile1.wav", "old");
  testing::TempProgramFolder snapshot;
  struct SnapshotPrompt : UserPrompt {
    const testing::TempProgramFolder* from = nullptr;
    const testing::TempProgramFolder* to = nullptr;
    PromptAnswer Ask(const PromptRequest&) override {
      fs::copy(from->Path() / "TempResource", to->Path() / "TempResource");
      return PromptAnswer::Ok;
    }
  } prompt;
  prompt.from = &folder;
  prompt.to = &snapshot;
  {
    MessageStore store(folder.Str(), &prompt, nullptr);
    store.AddMessage(TEXT);
    store.WriteText(1, RecordText::VoiceFile, 0, (folder / "outside/a.wav").string());
    store.AddMessage(TEXT);
    store.WriteText(2, RecordText::VoiceFile, 0, "missing.wav");
    store.Save();
  }
  ASSERT_EQ(snapshot.Read("TempResource/TextMessageVoiceFile1.wav"), "sound");
  EXPECT_EQ(ReadStagingMarker((snapshot / "TempResource").string()), StagingState::Staging);

  // Put the interrupted state back, as if the program had ended at that message.
  fs::remove(folder / "Resource/TextMessageVoiceFile1.wav");
  folder.Write("Resource/TextMessageVoiceFile1.wav", "old");
  fs::copy(snapshot / "TempResource", folder / "TempResource");
  MessageStore store(folder.Str(), nullptr, nullptr);
  EXPECT_EQ(store.RecoverStaging(), 1);
  EXPECT_EQ(folder.Read("Resource/TextMessageVoiceFile1.wav"), "old");
  EXPECT_FALSE(fs::exists(folder / "TempResource"));
}

TEST(StagingRecovery, KeepsTheFolderWhenACommitFails) {
  StoreFixture f;
  f.folder.Write("TempResource/TextMessageVoiceFile1.wav", "new");
  f.folder.Write("TempResource/.vellumor-staging", "committed-by-settings\n");
  fs::remove_all(f.folder / "Resource");
  EXPECT_EQ(f.store->RecoverStaging(), 0);
  EXPECT_EQ(f.folder.Read("TempResource/TextMessageVoiceFile1.wav"), "new");
  EXPECT_EQ(ReadStagingMarker((f.folder / "TempResource").string()), StagingState::CommittedBySettings);
}

}  // namespace
}  // namespace vellumor
