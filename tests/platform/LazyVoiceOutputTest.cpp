// The voice output that loads the real one at the first cue: when it loads, how often, and
// what it forwards.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/LazyVoiceOutput.h"

namespace vellumor {
namespace {

struct Calls {
  std::atomic<int> loads{0};
  std::atomic<int> plays{0};
  std::atomic<int> silences{0};
};

class CountingOutput : public VoiceOutput {
 public:
  explicit CountingOutput(Calls& calls) : calls_(calls) {}
  void Play(const std::string&) override { ++calls_.plays; }
  void Silence() override { ++calls_.silences; }

 private:
  Calls& calls_;
};

LazyVoiceOutput::Loader CountingLoader(Calls& calls, bool succeeds = true) {
  return [&calls, succeeds]() -> std::unique_ptr<VoiceOutput> {
    ++calls.loads;
    if (!succeeds) return nullptr;
    return std::make_unique<CountingOutput>(calls);
  };
}

TEST(LazyVoiceOutputTest, LoadsAtTheFirstCueOnlyAndForwardsFromThen) {
  Calls calls;
  LazyVoiceOutput voice(CountingLoader(calls));
  voice.Silence();  // nothing can play yet: nothing is loaded for it
  voice.Silence();
  EXPECT_EQ(calls.loads, 0);
  EXPECT_FALSE(voice.Loaded());
  voice.Play("/a.wav");
  EXPECT_EQ(calls.loads, 1);
  EXPECT_TRUE(voice.Loaded());
  voice.Play("/b.wav");
  voice.Silence();
  EXPECT_EQ(calls.loads, 1);
  EXPECT_EQ(calls.plays, 2);
  EXPECT_EQ(calls.silences, 1);
}

TEST(LazyVoiceOutputTest, AFailedLoadStaysSilentAndIsNotTriedAgain) {
  Calls calls;
  LazyVoiceOutput voice(CountingLoader(calls, false));
  for (int i = 0; i < 5; ++i) voice.Play("/a.wav");
  voice.Silence();
  EXPECT_EQ(calls.loads, 1);
  EXPECT_TRUE(voice.Loaded());
  EXPECT_EQ(calls.plays, 0);
}

TEST(LazyVoiceOutputTest, FirstCuesFromSeveralThreadsLoadOnce) {
  Calls calls;
  LazyVoiceOutput voice(CountingLoader(calls));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        voice.Play("/a.wav");
        voice.Silence();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls.loads, 1);
  EXPECT_EQ(calls.plays, 200);
}

TEST(LazyVoiceOutputTest, ModuleCandidatesAreBesideTheExecutableThenInstalled) {
  EXPECT_EQ(VoiceModuleCandidates("/opt/v/bin"),
            (std::vector<std::string>{"/opt/v/bin/vellumor-voice-pulse.so",
                                      "/opt/v/bin/../lib/vellumor/vellumor-voice-pulse.so"}));
  EXPECT_TRUE(VoiceModuleCandidates("").empty());
  EXPECT_EQ(LoadVoiceModule({"/vellumor-no-such-folder/vellumor-voice-pulse.so"}), nullptr);
}

}  // namespace
}  // namespace vellumor
