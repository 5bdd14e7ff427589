// The hidapi backend on a machine that may have no board: listing never crashes and a path
// that names nothing cannot be opened. No test opens a real device.
#include "device/HidapiBackend.h"

#include <gtest/gtest.h>

namespace vellumor {
namespace {

TEST(HidapiBackendTest, EnumeratesWithoutOpeningAnything) {
  HidapiBackend backend;
  const auto first = backend.Enumerate();
  for (const std::string& path : first) EXPECT_FALSE(path.empty());
  // The list reused while nothing changed is the one a fresh enumeration gives.
  EXPECT_EQ(backend.Enumerate(), first);
  EXPECT_EQ(HidapiBackend(false).Enumerate(), first);
}

TEST(HidapiBackendTest, OpeningAPathThatNamesNothingFails) {
  HidapiBackend backend;
  EXPECT_EQ(backend.OpenPath("/dev/vellumor-no-such-hidraw"), nullptr);
  EXPECT_EQ(backend.OpenPath(""), nullptr);
}

}  // namespace
}  // namespace vellumor
