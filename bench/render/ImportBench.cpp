// Picture import of small and large pictures: the time of one ImportPicture as the message
// compiler calls it, and the peak memory it adds, measured in a child process of its own
// (peak resident size after the import minus the resident size before it).
//
//   vellumor_render_bench [--benchmark_filter=...]
//
// The pictures are written once into a temporary folder at start-up (the large JPEGs take a
// few seconds to encode) and removed at exit. "Whole" cases decode the whole picture, as a
// reader without a region would, for comparison.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "PictureEncoders.h"
#include "PictureFixtures.h"
#include "render/PictureImport.h"

namespace {

using namespace vellumor;
using testing::Rgb;

std::filesystem::path g_folder;

// A picture with smooth areas and sharp edges, so that a JPEG of it has a realistic size.
Rgb Photo(int x, int y) {
  const bool block = ((x / 40) + (y / 24)) % 3 == 0;
  return Rgb{static_cast<uint8_t>(block ? 20 : (x * 7) & 0xFF),
             static_cast<uint8_t>((y * 5) & 0xFF),
             static_cast<uint8_t>(block ? 30 : ((x + y) * 3) & 0xFF)};
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(g_folder / name, std::ios::binary) << bytes;
}

void MakePictures() {
  char pattern[] = "/tmp/vellumor-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_folder = pattern;
  WriteFile("small.bmp", testing::MakeBmp(21, 7, Photo));
  WriteFile("large.bmp", testing::MakeBmp(6000, 4000, Photo));
  WriteFile("small.jpg", testing::MakeJpeg(21, 7, Photo));
  WriteFile("large.jpg", testing::MakeJpeg(6000, 4000, Photo, {3, false, 90}));
  WriteFile("large-progressive.jpg", testing::MakeJpeg(6000, 4000, Photo, {3, true, 90}));
  const testing::RgbaFunction photo = testing::Opaque(Photo);
  WriteFile("small.png", testing::MakePng(21, 7, photo));
  WriteFile("large.png", testing::MakePng(6000, 4000, photo));
  testing::PngOptions interlaced;
  interlaced.interlaced = true;
  WriteFile("large-interlaced.png", testing::MakePng(6000, 4000, photo, interlaced));
  WriteFile("large.webp", testing::MakeWebp(6000, 4000, photo, false));
  testing::GifFrame frame;
  frame.width = 6000;
  frame.height = 4000;
  frame.index = [](int x, int y) { return ((x / 40) + (y / 24)) % 3 == 0 ? 1 : 0; };
  WriteFile("large.gif", testing::MakeGif(6000, 4000, {{255, 255, 255}, {20, 20, 30}}, {frame}));
}

long ResidentKilobytes() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `work` once in a child process and returns the peak memory it added, in kilobytes.
long PeakAddedKilobytes(const std::function<void()>& work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const long before = ResidentKilobytes();
    work();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long added = usage.ru_maxrss - before;
    if (write(pipeFds[1], &added, sizeof added) != sizeof added) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  long added = -1;
  if (read(pipeFds[0], &added, sizeof added) != sizeof added) added = -1;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return added;
}

void Import(const std::string& name) {
  uint8_t screen[21 * 8];
  ImportPicture((g_folder / name).string(), screen, 21, 8,
                PictureSource{g_folder.string(), nullptr});
  benchmark::DoNotOptimize(screen);
}

void WholeDecode(const std::string& name) {
  PixelImage image;
  const std::string path = (g_folder / name).string();
  ReadPictureFile(path, image, ImportReport{});
  benchmark::DoNotOptimize(image.pixels.get());
}

void Run(benchmark::State& state, const std::function<void()>& work) {
  for (auto _ : state) work();
  state.counters["peak_added_MB"] = static_cast<double>(PeakAddedKilobytes(work)) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  MakePictures();
  for (const char* name :
       {"small.bmp", "large.bmp", "small.jpg", "large.jpg", "large-progressive.jpg", "small.png",
        "large.png", "large-interlaced.png", "large.webp", "large.gif"}) {
    const std::string file = name;
    benchmark::RegisterBenchmark(("Import/" + file).c_str(),
                                 [file](benchmark::State& s) { Run(s, [file] { Import(file); }); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  for (const char* name : {"large.bmp", "large.jpg", "large.png", "large.webp"}) {
    const std::string file = name;
    benchmark::RegisterBenchmark(
        ("WholeDecode/" + file).c_str(),
        [file](benchmark::State& s) { Run(s, [file] { WholeDecode(file); }); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
  return 0;
}
