// The hidapi backend on a machine that may have no board: listing never crashes, a path that
// names nothing cannot be opened, and the board search's list is built again exactly when a
// hidraw node comes, goes or changes, never on a timer. No test opens a real device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "device/HidDevice.h"
#include "device/HidapiBackend.h"
#include "model/BoardModel.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

TEST(HidapiBackendTest, EnumeratesWithoutOpeningAnything) {
  HidapiBackend backend;
  const auto first = backend.Enumerate();
  for (const std::string& path : first) EXPECT_FALSE(path.empty());
  // The board search lists a subset of everything, in the same order, and keeps it while
  // nothing changed.
  const auto boards = backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
  size_t at = 0;
  for (const std::string& path : boards) {
    while (at < first.size() && first[at] != path) ++at;
    EXPECT_LT(at, first.size()) << path;
  }
  EXPECT_EQ(backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId), boards);
  HidapiBackend::Options unwatched;
  unwatched.watchNodes = false;
  EXPECT_EQ(
      HidapiBackend(unwatched).EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId),
      boards);
}

TEST(HidapiBackendTest, OpeningAPathThatNamesNothingFails) {
  HidapiBackend backend;
  EXPECT_EQ(backend.OpenPath("/dev/vellumor-no-such-hidraw"), nullptr);
  EXPECT_EQ(backend.OpenPath(""), nullptr);
}

// The watch on a node folder of the test's own: each step says what happens in the folder and
// whether the next board search must enumerate again.
TEST(HidapiBackendTest, BoardSearchEnumeratesAgainOnlyWhenAHidrawNodeChanges) {
  testing::TempProgramFolder folder;
  const std::string dir = folder.Str();
  HidapiBackend::Options options;
  options.nodeFolder = dir;
  HidapiBackend backend(options);
  ASSERT_TRUE(backend.Watching());

  const auto touch = [&](const std::string& name) {
    std::ofstream(dir + "/" + name, std::ios::app).put('x');
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool enumerates;
  };
  const std::vector<Step> steps = {
      {"first search", [] {}, true},
      {"nothing happened", [] {}, false},
      {"nothing happened, many ticks later", [] {}, false},
      {"a hidraw node appears", [&] { touch("hidraw7"); }, true},
      {"another kind of node appears", [&] { touch("ttyUSB0"); }, false},
      {"udev changes the node's mode", [&] { ::chmod((dir + "/hidraw7").c_str(), 0660); }, true},
      {"the node's contents are written", [&] { touch("hidraw7"); }, false},
      {"the node is renamed away",
       [&] { ::rename((dir + "/hidraw7").c_str(), (dir + "/old").c_str()); }, true},
      {"a node is renamed in",
       [&] { ::rename((dir + "/old").c_str(), (dir + "/hidraw2").c_str()); }, true},
      {"the node goes", [&] { ::unlink((dir + "/hidraw2").c_str()); }, true},
      {"another kind of node goes", [&] { ::unlink((dir + "/ttyUSB0").c_str()); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const size_t before = backend.EnumerationCount();
    backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
    EXPECT_EQ(backend.EnumerationCount(), before + (step.enumerates ? 1 : 0));
  }

  // Another identity is never answered from the kept list.
  const size_t before = backend.EnumerationCount();
  backend.EnumerateMatching(0x1234, 0x5678);
  EXPECT_EQ(backend.EnumerationCount(), before + 1);
}

TEST(HidapiBackendTest, WithoutAWatchEverySearchEnumerates) {
  for (const bool folderMissing : {true, false}) {
    SCOPED_TRACE(folderMissing ? "the node folder does not exist" : "the watch is turned off");
    HidapiBackend::Options options;
    if (folderMissing) {
      options.nodeFolder = "/vellumor-no-such-folder";
    } else {
      options.watchNodes = false;
    }
    HidapiBackend backend(options);
    EXPECT_FALSE(backend.Watching());
    for (int i = 1; i <= 3; ++i) {
      backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
      EXPECT_EQ(backend.EnumerationCount(), static_cast<size_t>(i));
    }
  }
}

TEST(HidapiBackendTest, ALostWatchFallsBackToEnumeratingAndIsSetUpAgain) {
  testing::TempProgramFolder parent;
  const std::string dir = parent.Str() + "/dev";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  HidapiBackend::Options options;
  options.nodeFolder = dir;
  HidapiBackend backend(options);
  backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
  ASSERT_EQ(::rmdir(dir.c_str()), 0);  // the watched folder goes
  backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
  EXPECT_FALSE(backend.Watching());
  EXPECT_EQ(backend.EnumerationCount(), 2u);
  backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
  EXPECT_EQ(backend.EnumerationCount(), 3u);
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);  // back: watched again from the next search on
  backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
  EXPECT_TRUE(backend.Watching());
  const size_t before = backend.EnumerationCount();
  backend.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
  EXPECT_EQ(backend.EnumerationCount(), before);
}

}  // namespace
}  // namespace vellumor
