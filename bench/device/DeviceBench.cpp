// Cost of the device link's recovery path. While the board is away the connection monitor's
// probe fails every 100 ms and each failure runs one board search, so a tick's cost divided
// by 100 ms is the share of a core spent looking for the board (target: well under 1 %).
//
// The "absent board" cases ask for an ID no device has, as for a missing board, so no real
// board is ever written to. bench/device/WatchBench.cpp measures the same tick with many
// foreign devices, on a fake sysfs.
#include <benchmark/benchmark.h>
#include <hidapi.h>

#include <memory>

#include "device/HidDevice.h"
#include "device/HidapiBackend.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "support/SimulatedBoard.h"

namespace {

using namespace vellumor;

constexpr uint16_t kNoSuchVendor = 0xFFFF;
constexpr uint16_t kNoSuchProduct = 0xFFFE;

void BM_HidEnumerateRaw(benchmark::State& state) {
  hid_init();
  size_t count = 0;
  for (auto _ : state) {
    hid_device_info* list = hid_enumerate(0, 0);
    count = 0;
    for (hid_device_info* i = list; i != nullptr; i = i->next) ++count;
    hid_free_enumeration(list);
    benchmark::DoNotOptimize(count);
  }
  state.counters["interfaces"] = static_cast<double>(count);
}
BENCHMARK(BM_HidEnumerateRaw);

HidapiBackend::Options Watching(bool watch) {
  HidapiBackend::Options options;
  options.watchNodes = watch;
  return options;
}

// The board search. range(0): 1 = the list kept while no hidraw node changes (the default),
// 0 = hid_enumerate every time.
void BM_HidapiBackendBoardSearch(benchmark::State& state) {
  HidapiBackend backend(Watching(state.range(0) != 0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId));
}
BENCHMARK(BM_HidapiBackendBoardSearch)->Arg(0)->Arg(1);

// One monitor tick with the board away, hidapi backend: the probe write fails, the reopen
// enumerates and opens every interface it may, finds nothing; then IsPresent.
void BM_AbsentBoardTickHidapi(benchmark::State& state) {
  HidDevice device(std::make_unique<HidapiBackend>(Watching(state.range(0) != 0)));
  device.Open(kNoSuchVendor, kNoSuchProduct, 0);
  const uint8_t probe[9] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(device.Write(probe, sizeof probe));
    benchmark::DoNotOptimize(device.IsPresent());
  }
}
BENCHMARK(BM_AbsentBoardTickHidapi)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

// The same tick on the simulated backend with `range(0)` other boards listening.
void BM_AbsentBoardTickSimulated(benchmark::State& state) {
  vellumor::testing::SimulatedBoard first;
  std::vector<std::unique_ptr<vellumor::testing::SimulatedBoard>> others;
  for (int i = 1; i < state.range(0); ++i) {
    others.push_back(std::make_unique<vellumor::testing::SimulatedBoard>(
        first.Folder(), "other" + std::to_string(i) + ".sock"));
  }
  if (state.range(0) == 0) first.Unplug();
  HidDevice device(std::make_unique<SimulatedHidBackend>(first.Folder()));
  device.Open(kNoSuchVendor, kNoSuchProduct, 0);
  const uint8_t probe[9] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(device.Write(probe, sizeof probe));
    benchmark::DoNotOptimize(device.IsPresent());
  }
}
BENCHMARK(BM_AbsentBoardTickSimulated)->Arg(0)->Arg(1)->Arg(4)->UseRealTime();

// A present board: one 9-byte report and one presence check, simulated backend.
void BM_PresentBoardWriteSimulated(benchmark::State& state) {
  vellumor::testing::SimulatedBoard board;
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  if (!device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0)) {
    state.SkipWithError("simulated board not found");
    return;
  }
  const uint8_t report[9] = {0, 2, 0, 1, 2, 3, 4, 5, 6};
  for (auto _ : state) {
    benchmark::DoNotOptimize(device.Write(report, sizeof report));
    benchmark::DoNotOptimize(device.IsPresent());
  }
}
BENCHMARK(BM_PresentBoardWriteSimulated)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
