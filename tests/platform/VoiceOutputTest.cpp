// The PulseAudio voice output, heard through a private sound server: a null sink whose monitor
// is recorded with parec while cues play, then searched for the tone of each cue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LazyVoiceOutput.h"
#include "platform/PulseVoiceOutput.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kRate = 48000;
constexpr int kWindow = 480;  // 10 ms

pid_t Spawn(const std::vector<std::string>& args, const std::string& output = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    if (!output.empty()) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
    } else {
      dup2(null, 1);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

int RunToEnd(const std::vector<std::string>& args, const std::string& output) {
  const pid_t pid = Spawn(args, output);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteTone(const std::string& path, double frequency, double seconds) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const int frames = static_cast<int>(seconds * info.samplerate);
  std::vector<short> samples(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<short>(12000 * std::sin(2 * M_PI * frequency * i / info.samplerate));
    samples[2 * i] = v;
    samples[2 * i + 1] = v;
  }
  sf_writef_short(file, samples.data(), frames);
  sf_close(file);
}

// Amplitude (0..1) of one frequency in each 10 ms window of a mono recording.
std::vector<double> ToneTrack(const std::vector<short>& pcm, double frequency) {
  std::vector<double> track;
  const double w = 2 * M_PI * frequency / kRate;
  for (size_t start = 0; start + kWindow <= pcm.size(); start += kWindow) {
    double re = 0, im = 0;
    for (int i = 0; i < kWindow; ++i) {
      re += pcm[start + i] * std::cos(w * i);
      im -= pcm[start + i] * std::sin(w * i);
    }
    track.push_back(2 * std::hypot(re, im) / kWindow / 32768.0);
  }
  return track;
}

int WindowsPresent(const std::vector<double>& track) {
  int n = 0;
  for (double a : track) n += a > 0.08;
  return n;
}

int FirstPresent(const std::vector<double>& track) {
  for (size_t i = 0; i < track.size(); ++i) {
    if (track[i] > 0.08) return static_cast<int>(i);
  }
  return -1;
}

int LastPresent(const std::vector<double>& track) {
  for (size_t i = track.size(); i-- > 0;) {
    if (track[i] > 0.08) return static_cast<int>(i);
  }
  return -1;
}

class VoiceOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = folder_ / "run";
    fs::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    setenv("HOME", folder_.Str().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    socket_ = (folder_ / "native").string();
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    server_ = Spawn({"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no",
                     "--exit-idle-time=-1", "--disable-shm=yes",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                     "--load=module-null-sink sink_name=vellumor_test rate=48000 channels=1"});
    for (int i = 0; i < 100 && !Ready(); ++i) std::this_thread::sleep_for(50ms);
    if (!Ready()) GTEST_SKIP() << "no private pulseaudio server could be started";
  }

  void TearDown() override {
    Stop(recorder_);
    Stop(server_);
    unsetenv("PULSE_SERVER");
  }

  bool Ready() {
    return fs::exists(socket_) &&
           RunToEnd({"pactl", "list", "short", "sinks"}, (folder_ / "sinks.txt").string()) == 0 &&
           folder_.Read("sinks.txt").find("vellumor_test") != std::string::npos;
  }

  void StartRecording() {
    recording_ = (folder_ / "recording.raw").string();
    recorder_ = Spawn({"parec", "-d", "vellumor_test.monitor", "--raw", "--format=s16le",
                       "--rate=48000", "--channels=1", "--latency-msec=10"},
                      recording_);
    // The monitor streams silence as soon as parec is connected: wait for it.
    for (int i = 0; i < 200; ++i) {
      std::error_code ignored;
      if (fs::file_size(recording_, ignored) > 4800 && !ignored) break;
      std::this_thread::sleep_for(20ms);
    }
  }

  std::vector<short> StopRecording() {
    std::this_thread::sleep_for(300ms);
    Stop(recorder_);
    recorder_ = -1;
    std::ifstream in(recording_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
  }

  std::string Tone(double frequency, double seconds) {
    const std::string path =
        (folder_ / ("tone" + std::to_string(int(frequency)) + ".wav")).string();
    WriteTone(path, frequency, seconds);
    return path;
  }

  std::string Inputs() {
    RunToEnd({"pactl", "list", "short", "sink-inputs"}, (folder_ / "inputs.txt").string());
    return folder_.Read("inputs.txt");
  }

  static void WaitIdle(PulseVoiceOutput& voice) {
    for (int i = 0; i < 500 && voice.Busy(); ++i) std::this_thread::sleep_for(10ms);
  }

  testing::TempProgramFolder folder_;
  fs::path runtime_;
  std::string socket_;
  std::string recording_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
};

TEST_F(VoiceOutputTest, EveryCueOfAQuickSeriesIsHeard) {
  const double frequencies[] = {500, 700, 900, 1100, 1300, 1500, 1700, 1900};
  std::vector<std::string> cues;
  for (double f : frequencies) cues.push_back(Tone(f, 0.6));
  StartRecording();
  {
    PulseVoiceOutput voice;
    for (const auto& cue : cues) {
      voice.Play(cue);
      std::this_thread::sleep_for(150ms);
    }
    WaitIdle(voice);
  }
  const auto pcm = StopRecording();
  int previousStart = -1;
  for (double f : frequencies) {
    const auto track = ToneTrack(pcm, f);
    EXPECT_GE(WindowsPresent(track), 3) << f << " Hz was not heard";
    // Each cue is cut by the next one: only the last plays its full 600 ms.
    if (f != frequencies[7]) {
      EXPECT_LE(WindowsPresent(track), 40) << f << " Hz was not cut off";
    }
    EXPECT_GT(FirstPresent(track), previousStart) << f << " Hz out of order";
    previousStart = FirstPresent(track);
  }
}

TEST_F(VoiceOutputTest, ANewCueCutsOffTheOldAndSilenceStopsAtOnce) {
  const std::string longLow = Tone(600, 2.0);
  const std::string shortHigh = Tone(1500, 0.3);
  const std::string longOther = Tone(1000, 2.0);
  StartRecording();
  PulseVoiceOutput voice;
  voice.Play(longLow);
  std::this_thread::sleep_for(300ms);
  voice.Play(shortHigh);
  std::this_thread::sleep_for(600ms);
  voice.Play(longOther);
  std::this_thread::sleep_for(300ms);
  voice.Silence();
  WaitIdle(voice);
  EXPECT_FALSE(voice.Busy());
  const auto pcm = StopRecording();

  const auto low = ToneTrack(pcm, 600);
  const auto high = ToneTrack(pcm, 1500);
  const auto other = ToneTrack(pcm, 1000);
  ASSERT_GE(WindowsPresent(low), 10);
  ASSERT_GE(WindowsPresent(high), 10);
  ASSERT_GE(WindowsPresent(other), 10);
  // The low tone ends where the high one begins (a window of overlap at most), far short of
  // its two seconds; the silenced tone ends after about 300 ms.
  EXPECT_LE(LastPresent(low), FirstPresent(high) + 2);
  EXPECT_LE(WindowsPresent(low), 60);
  EXPECT_LE(WindowsPresent(other), 60);
  EXPECT_GE(FirstPresent(other), LastPresent(high));
}

TEST_F(VoiceOutputTest, NothingStaysOpenOnceACueHasEnded) {
  const std::string cue = Tone(800, 0.2);
  PulseVoiceOutput voice;
  voice.Play(cue);
  WaitIdle(voice);
  EXPECT_FALSE(voice.Busy());
  EXPECT_EQ(Inputs(), "");
  RunToEnd({"pactl", "list", "short", "clients"}, (folder_ / "clients.txt").string());
  EXPECT_EQ(folder_.Read("clients.txt").find("Vellumor"), std::string::npos);
  // And it plays again afterwards.
  StartRecording();
  voice.Play(cue);
  WaitIdle(voice);
  EXPECT_GE(WindowsPresent(ToneTrack(StopRecording(), 800)), 5);
}

// The program's output: the module from the program folder, loaded at the first cue, heard
// like the output linked in.
TEST_F(VoiceOutputTest, TheModuleLoadedAtTheFirstCueIsHeard) {
  const std::string cue = Tone(1200, 0.4);
  std::unique_ptr<VoiceOutput> voice = CreateLazyPulseVoiceOutput(VELLUMOR_PROGRAM_DIR);
  auto* lazy = static_cast<LazyVoiceOutput*>(voice.get());
  voice->Silence();
  EXPECT_FALSE(lazy->Loaded());
  StartRecording();
  voice->Play(cue);
  EXPECT_TRUE(lazy->Loaded());
  std::this_thread::sleep_for(700ms);
  EXPECT_GE(WindowsPresent(ToneTrack(StopRecording(), 1200)), 10);
}

TEST(VoiceModuleTest, OnlyAModuleWithTheRightEntryPointsLoads) {
  testing::TempProgramFolder folder;
  folder.Write("vellumor-voice-pulse.so", "not a shared object");
  EXPECT_EQ(LoadVoiceModule({}), nullptr);
  EXPECT_EQ(LoadVoiceModule({(folder / "missing.so").string()}), nullptr);
  EXPECT_EQ(LoadVoiceModule(VoiceModuleCandidates(folder.Str())), nullptr);
  // A shared object without the entry points (the C library) is passed over for the next one.
  EXPECT_NE(LoadVoiceModule({"libc.so.6", (folder / "missing.so").string(),
                             std::string(VELLUMOR_PROGRAM_DIR) + "/" + kPulseVoiceModuleName}),
            nullptr);
}

// A pipe, a device or a folder as a cue is silent and never holds the sound output: the next cue
// is heard and the output ends at once. (An open of the pipe used to wait for a writer forever.)
TEST_F(VoiceOutputTest, NonRegularFilesNeverHoldTheOutput) {
  const std::string fifo = (folder_ / "cue-fifo.wav").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cue = Tone(900, 0.3);
  StartRecording();
  const auto start = std::chrono::steady_clock::now();
  {
    PulseVoiceOutput voice;
    for (const std::string& odd : {fifo, std::string("/dev/zero"), folder_.Str()}) {
      voice.Play(odd);
      WaitIdle(voice);
      EXPECT_FALSE(voice.Busy()) << odd;
    }
    voice.Play(fifo);
    std::this_thread::sleep_for(50ms);
    voice.Play(cue);
    WaitIdle(voice);
    voice.Play(fifo);
  }
  // Generous: only a hang would come near it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_GE(WindowsPresent(ToneTrack(StopRecording(), 900)), 5);
}

TEST(VoiceOutputWithoutServerTest, StaysSilentAndIdle) {
  testing::TempProgramFolder folder;
  setenv("PULSE_SERVER", ("unix:" + (folder / "nothing-here").string()).c_str(), 1);
  const std::string cue = (folder / "cue.wav").string();
  WriteTone(cue, 440, 1.0);
  PulseVoiceOutput voice;
  for (int i = 0; i < 5; ++i) voice.Play(cue);
  voice.Silence();
  voice.Play((folder / "missing.wav").string());
  for (int i = 0; i < 500 && voice.Busy(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(voice.Busy());
  unsetenv("PULSE_SERVER");
}

TEST(VoiceOutputWithoutServerTest, UnreadableFilesAreSilent) {
  testing::TempProgramFolder folder;
  setenv("PULSE_SERVER", ("unix:" + (folder / "nothing-here").string()).c_str(), 1);
  folder.Write("bad.wav",
               std::string("RIFF\xff\xff\xff\xffWAVEfmt ", 16) + std::string(40, '\x7f'));
  PulseVoiceOutput voice;
  voice.Play((folder / "bad.wav").string());
  voice.Play((folder / "Resource").string());
  for (int i = 0; i < 500 && voice.Busy(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(voice.Busy());
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace vellumor
