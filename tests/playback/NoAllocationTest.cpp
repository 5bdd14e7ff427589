// A frame step allocates nothing: the effects fill the message's own frame, the reports are
// values, and the preview copies them into its bits. Counted by replacing operator new for this
// test binary; only allocations on the counting thread are counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "playback/EffectTestSupport.h"
#include "playback/LedFrame.h"

namespace {

thread_local bool counting = false;
thread_local size_t allocations = 0;

// Out of line, so that the compiler does not pair an inlined free with the operator new it sees.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }

namespace vellumor {
namespace {

// A board that takes every write and keeps nothing.
class SinkHandle : public HidHandle {
 public:
  bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) override {
    vendorId = kStandardBoard.vendorId;
    productId = kStandardBoard.productId;
    version = 1;
    return true;
  }
  bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) override {
    inputLength = outputLength = static_cast<uint16_t>(kStandardBoard.ReportBytes());
    return true;
  }
  bool Write(const uint8_t*, size_t) override { return true; }
  bool IsAlive() override { return true; }
};

class SinkBackend : public HidBackend {
 public:
  std::vector<std::string> Enumerate() override { return {"sink"}; }
  std::unique_ptr<HidHandle> OpenPath(const std::string&) override {
    return std::make_unique<SinkHandle>();
  }
};

TEST(NoAllocation, PlayingAMessageAllocatesNothingPerFrame) {
  HidDevice device(std::make_unique<SinkBackend>());
  ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  PreviewPanel preview;
  preview.TogglePreview();
  int repaints = 0;
  preview.SetRepaintRequest([&] { ++repaints; });
  VirtualClock clock;
  StopSignal stop;
  StepPacer pacer(clock, stop);
  struct NoCues : VoiceCues {
    void PlayVoice(int, int) override {}
  } cues;
  EffectContext context{device, preview, pacer, cues};
  CompiledMessage compiled[1] = {testing::MakeText(4, RollDirection::LEFT, 0, 1)};
  MessageRecord records[1] = {};

  counting = true;
  const bool stopped = PlayEffect(context, compiled, records, 0);
  counting = false;
  EXPECT_FALSE(stopped);
  EXPECT_EQ(repaints, 2 * compiled[0].columnCount);  // every step and its dark half
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace vellumor
