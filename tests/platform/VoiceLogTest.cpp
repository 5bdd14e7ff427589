#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/VoiceLog.h"
#include "support/Environment.h"
#include "support/RecordingVoiceOutput.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::RecordingVoiceOutput;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(VoiceLog, AppendsOneLinePerCueAndPassesItOn) {
  testing::TempProgramFolder folder;
  folder.Write("voice.log", "earlier line\n");
  auto inner = std::make_unique<RecordingVoiceOutput>();
  RecordingVoiceOutput* recording = inner.get();
  {
    VoiceLog log(std::move(inner), (folder / "voice.log").string());
    log.Play("/prog/Resource/TextMessageVoiceFile1.wav");
    log.Silence();
    log.Play("/a b/c.wav");
    EXPECT_EQ(recording->Played(),
              (std::vector<std::string>{"/prog/Resource/TextMessageVoiceFile1.wav", "/a b/c.wav"}));
    EXPECT_EQ(recording->Silences(), 1);
  }
  const auto lines = Lines(folder.Read("voice.log"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier line");
  const char* expected[] = {" play /prog/Resource/TextMessageVoiceFile1.wav", " stop",
                            " play /a b/c.wav"};
  for (int i = 0; i < 3; ++i) {
    const std::string& line = lines[static_cast<size_t>(i + 1)];
    const size_t space = line.find(" ");
    ASSERT_NE(space, std::string::npos) << line;
    EXPECT_GE(std::stoll(line.substr(0, space)), 0);
    EXPECT_EQ(line.substr(space), expected[i]);
  }
}

TEST(VoiceLog, AnUnwritableLogStillPlays) {
  auto inner = std::make_unique<RecordingVoiceOutput>();
  RecordingVoiceOutput* recording = inner.get();
  VoiceLog log(std::move(inner), "/nonexistent-folder/voice.log");
  log.Play("/x.wav");
  log.Silence();
  EXPECT_EQ(recording->Played().size(), 1u);
  EXPECT_EQ(recording->Silences(), 1);
}

TEST(VoiceLog, OnlyTheEnvironmentVariableTurnsItOn) {
  testing::TempProgramFolder folder;
  testing::SetEnvironment("VELLUMOR_VOICE_LOG", nullptr);
  auto plain = std::make_unique<NullVoiceOutput>();
  VoiceOutput* raw = plain.get();
  EXPECT_EQ(WithVoiceLogFromEnvironment(std::move(plain)).get(), raw);

  testing::SetEnvironment("VELLUMOR_VOICE_LOG", (folder / "v.log").string().c_str());
  auto wrapped = WithVoiceLogFromEnvironment(std::make_unique<NullVoiceOutput>());
  testing::SetEnvironment("VELLUMOR_VOICE_LOG", nullptr);
  EXPECT_NE(dynamic_cast<VoiceLog*>(wrapped.get()), nullptr);
  wrapped->Silence();
  EXPECT_EQ(Lines(folder.Read("v.log")).size(), 1u);
}

}  // namespace
}  // namespace vellumor
