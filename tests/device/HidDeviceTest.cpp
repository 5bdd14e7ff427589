// HidDevice's open sequence, write retry and presence rule against a scripted backend.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/HidDevice.h"
#include "model/BoardModel.h"

namespace vellumor {
namespace {

struct FakeInterface {
  std::string path;
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t version = 0;
  bool openable = true;
  bool attributesReadable = true;
  bool lengthsReadable = true;
  uint16_t inputLength = 9;
  uint16_t outputLength = 9;
  bool present = true;
  int generation = 0;  // a replugged interface is a new device; old handles stay dead
};

FakeInterface Board(const std::string& path, uint16_t version = 0x0100) {
  return {path, kStandardBoard.vendorId, kStandardBoard.productId, version};
}
FakeInterface Other(const std::string& path, uint16_t vendor = 0x046D, uint16_t product = 0xC077) {
  return {path, vendor, product, 0x0001};
}
FakeInterface Unopenable(FakeInterface interface) {
  interface.openable = false;
  return interface;
}

// Shared by the test and the backend the device owns.
struct FakeState {
  std::vector<FakeInterface> interfaces;
  int backendCalls = 0;  // every call into the backend or a handle
  int enumerations = 0;
  std::vector<std::string> openAttempts;
  int openHandles = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> delivered;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  FakeInterface* Find(const std::string& path) {
    for (FakeInterface& i : interfaces) {
      if (i.path == path) return &i;
    }
    return nullptr;
  }
  void Unplug(const std::string& path) {
    FakeInterface* i = Find(path);
    i->present = false;
    ++i->generation;
  }
  void Replug(const std::string& path) { Find(path)->present = true; }
};

// Counts a call and notes when two threads are inside the backend at once.
class CallScope {
 public:
  explicit CallScope(FakeState& state) : state_(state) {
    if (state_.inside.fetch_add(1) != 0) state_.overlapped = true;
    ++state_.backendCalls;
  }
  ~CallScope() { state_.inside.fetch_sub(1); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  FakeState& state_;
};

class FakeHandle : public HidHandle {
 public:
  FakeHandle(std::shared_ptr<FakeState> state, std::string path, int generation)
      : state_(std::move(state)), path_(std::move(path)), generation_(generation) {
    ++state_->openHandles;
  }
  ~FakeHandle() override { --state_->openHandles; }

  bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) override {
    CallScope scope(*state_);
    const FakeInterface* i = state_->Find(path_);
    if (!i->attributesReadable) return false;
    vendorId = i->vendor;
    productId = i->product;
    version = i->version;
    return true;
  }
  bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) override {
    CallScope scope(*state_);
    const FakeInterface* i = state_->Find(path_);
    if (!i->lengthsReadable) return false;
    inputLength = i->inputLength;
    outputLength = i->outputLength;
    return true;
  }
  bool Write(const uint8_t* report, size_t length) override {
    CallScope scope(*state_);
    if (!Reaches()) return false;
    state_->delivered.emplace_back(path_, std::vector<uint8_t>(report, report + length));
    return true;
  }
  bool IsAlive() override {
    CallScope scope(*state_);
    return Reaches();
  }

 private:
  bool Reaches() {
    const FakeInterface* i = state_->Find(path_);
    return i != nullptr && i->present && i->generation == generation_;
  }
  std::shared_ptr<FakeState> state_;
  std::string path_;
  int generation_;
};

class FakeBackend : public HidBackend {
 public:
  // `listsIds`: the backend knows each interface's IDs from its listing (as hidapi does) and
  // lists only the matching ones for a board search.
  explicit FakeBackend(std::shared_ptr<FakeState> state, bool listsIds = false)
      : state_(std::move(state)), listsIds_(listsIds) {}
  std::vector<std::string> EnumerateMatching(uint16_t vendorId, uint16_t productId) override {
    std::vector<std::string> paths = Enumerate();
    if (!listsIds_) return paths;
    std::vector<std::string> matching;
    for (const std::string& path : paths) {
      const FakeInterface* i = state_->Find(path);
      if (i->vendor == vendorId && i->product == productId) matching.push_back(path);
    }
    return matching;
  }
  std::vector<std::string> Enumerate() override {
    CallScope scope(*state_);
    ++state_->enumerations;
    std::vector<std::string> paths;
    for (const FakeInterface& i : state_->interfaces) {
      if (i.present) paths.push_back(i.path);
    }
    return paths;
  }
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override {
    CallScope scope(*state_);
    state_->openAttempts.push_back(path);
    const FakeInterface* i = state_->Find(path);
    if (i == nullptr || !i->present || !i->openable) return nullptr;
    return std::make_unique<FakeHandle>(state_, path, i->generation);
  }

 private:
  std::shared_ptr<FakeState> state_;
  bool listsIds_;
};

class HidDeviceTest : public ::testing::Test {
 protected:
  void Plug(std::vector<FakeInterface> interfaces) { state_->interfaces = std::move(interfaces); }
  // The interface a direct write reaches, or nothing when the write had to reopen.
  std::optional<std::string> HeldPath() {
    const uint8_t probe[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    if (!device_.Write(probe, sizeof probe)) return std::nullopt;
    return state_->delivered.back().first;
  }

  std::shared_ptr<FakeState> state_ = std::make_shared<FakeState>();
  HidDevice device_{std::make_unique<FakeBackend>(state_)};
};

struct OpenCase {
  const char* name;
  std::vector<FakeInterface> interfaces;
  uint16_t vendor;
  uint16_t product;
  int index;
  std::optional<std::string> expectedPath;
  uint16_t expectedVersion;
};

TEST_F(HidDeviceTest, OpenFollowsTheMatchRuleAndIndex) {
  FakeInterface noAttributes = Board("noattr");
  noAttributes.attributesReadable = false;
  const std::vector<OpenCase> cases = {
      {"any device takes the first openable interface",
       {Unopenable(Other("a")), Other("b"), Board("c")},
       0,
       0,
       0,
       "b",
       0x0001},
      {"any device, index 2 takes the third openable interface",
       {Other("a"), Unopenable(Other("b")), Board("c"), Other("d", 1, 2), Other("e")},
       0,
       0,
       2,
       "d",
       0x0001},
      {"any device past the end finds nothing", {Other("a"), Board("b")}, 0, 0, 2, std::nullopt, 0},
      {"two boards: index 0 is the first in enumeration order",
       {Other("a"), Board("b", 0x0200), Board("c", 0x0300)},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       0,
       "b",
       0x0200},
      {"two boards: index 1 is the second",
       {Board("a", 0x0200), Other("b"), Board("c", 0x0300)},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       1,
       "c",
       0x0300},
      {"an unopenable board does not count towards the index",
       {Unopenable(Board("a")), Board("b", 0x0200)},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       0,
       "b",
       0x0200},
      {"vendor alone does not match",
       {Other("a", kStandardBoard.vendorId, 0x0014)},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       0,
       std::nullopt,
       0},
      {"product alone does not match",
       {Other("a", 0x1D35, kStandardBoard.productId)},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       0,
       std::nullopt,
       0},
      {"vendor 0 with a product is not the any request",
       {Board("a")},
       0,
       kStandardBoard.productId,
       0,
       std::nullopt,
       0},
      {"unreadable attributes never match given IDs",
       {noAttributes, Board("b")},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       0,
       "b",
       0x0100},
      {"unreadable attributes still count for the any request",
       {noAttributes, Board("b")},
       0,
       0,
       0,
       "noattr",
       0},
      {"a negative index finds nothing",
       {Board("a")},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       -1,
       std::nullopt,
       0},
      {"no interfaces at all",
       {},
       kStandardBoard.vendorId,
       kStandardBoard.productId,
       0,
       std::nullopt,
       0},
  };
  // The same board is chosen whether the backend lists every interface or, knowing the IDs
  // from its listing, only the matching ones; the latter never opens a foreign interface.
  for (const bool listsIds : {false, true}) {
    for (const OpenCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (listsIds ? " (IDs listed)" : " (IDs from opening)"));
      auto state = std::make_shared<FakeState>();
      state->interfaces = c.interfaces;
      HidDevice device(std::make_unique<FakeBackend>(state, listsIds));
      EXPECT_EQ(device.Open(c.vendor, c.product, c.index), c.expectedPath.has_value());
      EXPECT_EQ(state->enumerations, 1);
      // Only the chosen interface stays open; every other one tried was closed again.
      EXPECT_EQ(state->openHandles, c.expectedPath ? 1 : 0);
      if (c.expectedPath) {
        EXPECT_EQ(state->openAttempts.back(), *c.expectedPath);
        EXPECT_EQ(device.VersionNumber(), c.expectedVersion);
        EXPECT_TRUE(device.IsPresent());
      } else {
        EXPECT_FALSE(device.IsPresent());
      }
      if (listsIds && (c.vendor != 0 || c.product != 0)) {
        for (const std::string& path : state->openAttempts) {
          const FakeInterface* i = state->Find(path);
          EXPECT_TRUE(i->vendor == c.vendor && i->product == c.product) << path << " was opened";
        }
      }
    }
  }
}

TEST_F(HidDeviceTest, EveryOpenEnumeratesAgain) {
  Plug({Board("a")});
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  ASSERT_TRUE(device_.Reopen());
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  EXPECT_EQ(state_->enumerations, 3);
  EXPECT_EQ(state_->openHandles, 1);  // Open on an open device closed the old handle
}

TEST_F(HidDeviceTest, WriteOnAClosedDeviceEnumeratesDeliversOnTheRetryAndReturnsFalse) {
  Plug({Other("a"), Board("b")});
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  device_.Close();
  const int enumerationsBefore = state_->enumerations;
  const uint8_t report[9] = {0, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
  EXPECT_FALSE(device_.Write(report, sizeof report));
  EXPECT_EQ(state_->enumerations, enumerationsBefore + 1);
  ASSERT_EQ(state_->delivered.size(), 1u);
  EXPECT_EQ(state_->delivered[0].first, "b");
  EXPECT_EQ(state_->delivered[0].second, std::vector<uint8_t>(report, report + 9));
  // Now the handle is held: the next write goes straight through, without enumerating.
  EXPECT_TRUE(device_.Write(report, sizeof report));
  EXPECT_EQ(state_->enumerations, enumerationsBefore + 1);
  EXPECT_EQ(state_->delivered.size(), 2u);
}

TEST_F(HidDeviceTest, FailedWriteWithTheBoardGoneLeavesTheDeviceClosed) {
  Plug({Board("a")});
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  state_->Unplug("a");
  const uint8_t report[9] = {};
  EXPECT_FALSE(device_.Write(report, sizeof report));
  EXPECT_EQ(state_->openHandles, 0);
  EXPECT_TRUE(state_->delivered.empty());
  const int calls = state_->backendCalls;
  EXPECT_FALSE(device_.IsPresent());
  EXPECT_EQ(state_->backendCalls, calls);

  // Each further write while away is one full enumeration; the replugged board is found.
  EXPECT_FALSE(device_.Write(report, sizeof report));
  state_->Replug("a");
  EXPECT_FALSE(device_.Write(report, sizeof report));
  EXPECT_EQ(state_->delivered.size(), 1u);
  EXPECT_TRUE(device_.IsPresent());
  EXPECT_TRUE(device_.Write(report, sizeof report));
}

TEST_F(HidDeviceTest, IsPresentOnAClosedDeviceDoesNotTouchTheBackend) {
  Plug({Board("a")});
  EXPECT_FALSE(device_.IsPresent());
  EXPECT_EQ(state_->backendCalls, 0);
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  device_.Close();
  const int calls = state_->backendCalls;
  EXPECT_FALSE(device_.IsPresent());
  EXPECT_EQ(state_->backendCalls, calls);
}

TEST_F(HidDeviceTest, IsPresentClosesAHandleWhoseDeviceIsGone) {
  Plug({Board("a")});
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  EXPECT_TRUE(device_.IsPresent());
  state_->Unplug("a");
  state_->Replug("a");  // back already, but the old handle does not reach the new device
  EXPECT_FALSE(device_.IsPresent());
  EXPECT_EQ(state_->openHandles, 0);
  const int calls = state_->backendCalls;
  EXPECT_FALSE(device_.IsPresent());  // closed now: no backend call
  EXPECT_EQ(state_->backendCalls, calls);
}

TEST_F(HidDeviceTest, FailedOpenKeepsTheIdentityForTheNextReopen) {
  // Asks for the second board while only an unrelated interface is there.
  Plug({Other("x"), Board("b1"), Board("b2")});
  state_->Unplug("b1");
  state_->Unplug("b2");
  EXPECT_FALSE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 1));
  state_->Replug("b1");
  state_->Replug("b2");
  const uint8_t report[9] = {1};
  EXPECT_FALSE(device_.Write(report, sizeof report));
  ASSERT_EQ(state_->delivered.size(), 1u);
  EXPECT_EQ(state_->delivered[0].first, "b2");
  EXPECT_TRUE(device_.Reopen());
  EXPECT_EQ(HeldPath(), "b2");
}

TEST_F(HidDeviceTest, ReportLengthsComeFromTheInterfaceOrAreZero) {
  FakeInterface board = Board("a");
  board.inputLength = 0;
  board.outputLength = 9;
  FakeInterface noCaps = Board("b");
  noCaps.lengthsReadable = false;
  Plug({board, noCaps});
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  EXPECT_EQ(device_.InputReportLength(), 0);
  EXPECT_EQ(device_.OutputReportLength(), 9);
  // Capabilities that cannot be read give 0 for both and leave the device open.
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 1));
  EXPECT_EQ(device_.InputReportLength(), 0);
  EXPECT_EQ(device_.OutputReportLength(), 0);
  EXPECT_TRUE(device_.IsPresent());
}

TEST_F(HidDeviceTest, DestructionClosesTheHandle) {
  Plug({Board("a")});
  {
    HidDevice device(std::make_unique<FakeBackend>(state_));
    ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
    EXPECT_EQ(state_->openHandles, 1);
  }
  EXPECT_EQ(state_->openHandles, 0);
}

TEST_F(HidDeviceTest, OperationsFromTwoThreadsNeverOverlapInTheBackend) {
  Plug({Board("a")});
  ASSERT_TRUE(device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  const uint8_t report[9] = {};
  std::thread player([&] {
    for (int i = 0; i < 2000; ++i) device_.Write(report, sizeof report);
  });
  for (int i = 0; i < 500; ++i) {
    device_.Write(report, sizeof report);
    device_.IsPresent();
    if (i % 50 == 0) device_.Reopen();
  }
  player.join();
  EXPECT_FALSE(state_->overlapped);
  EXPECT_EQ(state_->delivered.size(), 2500u);
}

}  // namespace
}  // namespace vellumor
