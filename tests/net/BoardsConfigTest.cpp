// [boards] in vellumor.conf: the mode and the order, and the most boards a span sign has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/BoardsConfig.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::TempProgramFolder;

std::string Keys(int n) {
  std::string keys;
  for (int i = 1; i <= n; ++i) keys += "1-" + std::to_string(i) + " ";
  return keys;
}

TEST(BoardsConfigTest, ASpanOrderOfMoreBoardsThanASignSpansIsAnErrorInWords) {
  const struct Case {
    const char* mode;
    int keys;
    bool error;
  } cases[] = {{"span", 8, false}, {"span", 9, true}, {"mirror", 9, false}, {"single", 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.keys) + " keys");
    TempProgramFolder folder;
    const std::string path = folder.Str() + "/vellumor.conf";
    folder.Write("vellumor.conf",
                 "[boards]\nmode=" + std::string(c.mode) + "\norder=" + Keys(c.keys) + "\n");
    std::vector<std::string> errors;
    const BoardsSettings settings = ReadBoardsSettingsFile(path, errors);
    EXPECT_EQ(settings.order.size(), static_cast<size_t>(c.keys)) << "the order is kept";
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_EQ(errors[0],
                "order: 9 boards are listed, but a sign spans at most 8; the boards past the 8th "
                "place stay dark.");
    }
  }
}

TEST(BoardsConfigTest, WritingAnOrderRefusesMoreKeysThanASignSpans) {
  TempProgramFolder folder;
  const std::string path = folder.Str() + "/vellumor.conf";
  std::string error;
  std::vector<std::string> keys;
  for (int i = 1; i <= 8; ++i) keys.push_back("1-" + std::to_string(i));
  ASSERT_TRUE(WriteBoardsOrder(path, keys, error)) << error;
  keys.push_back("1-9");
  EXPECT_FALSE(WriteBoardsOrder(path, keys, error));
  EXPECT_EQ(error, "A sign spans at most 8 boards; 9 keys were given.");
  std::vector<std::string> errors;
  EXPECT_EQ(ReadBoardsSettingsFile(path, errors).order.size(), 8u) << "the file stays as it was";
}

}  // namespace
}  // namespace vellumor
