#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/ModuleLoader.h"

namespace vellumor {
namespace {

// The C library stands in for a module: getpid() is an "ABI function" whose answer the test knows,
// and malloc a "create" function that is never called.
TEST(ModuleLoaderTest, TakesTheFirstCandidateThatIsThisProgramsModuleAndSaysWhyOthersWereNot) {
  struct Case {
    const char* name;
    int abi;
    bool accept;
    bool loaded;
    const char* reason;  // in the errors when not loaded
  };
  const Case cases[] = {
      {"taken", static_cast<int>(::getpid()), true, true, ""},
      {"another ABI", static_cast<int>(::getpid()) + 1, true, false,
       "libc.so.6: not this program's test module"},
      {"refused by its user", static_cast<int>(::getpid()), false, false,
       "libc.so.6: the test module did not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleSymbols symbols{"getpid", c.abi, "malloc", "test"};
    std::string errors;
    int offered = 0;
    const bool loaded = LoadModule(
        {"/vellumor-no-such-folder/module.so", "libc.so.6"}, symbols,
        [&](void* create) {
          ++offered;
          EXPECT_NE(create, nullptr);
          return c.accept;
        },
        &errors);
    EXPECT_EQ(loaded, c.loaded);
    if (!c.loaded) {
      EXPECT_NE(errors.find("/vellumor-no-such-folder/module.so"), std::string::npos) << errors;
      EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    }
    EXPECT_EQ(offered, c.abi == static_cast<int>(::getpid()) ? 1 : 0);
  }
}

TEST(ModuleLoaderTest, CandidatesAreBesideTheExecutableThenInTheInstalledLayout) {
  const std::vector<std::string> expected{"/opt/v/bin/m.so", "/opt/v/bin/../lib/vellumor/m.so"};
  EXPECT_EQ(ModuleCandidates("/opt/v/bin", "m.so"), expected);
  EXPECT_EQ(ModuleCandidates("/opt/v/bin/", "m.so"), expected);
  EXPECT_TRUE(ModuleCandidates("", "m.so").empty());
}

}  // namespace
}  // namespace vellumor
