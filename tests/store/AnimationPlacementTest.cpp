#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/GifEncoder.h"
#include "store/AnimationPlacement.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::TempProgramFolder;

std::string Gif(int frameCount) {
  std::vector<testing::GifFrame> frames;
  for (int i = 0; i < frameCount; ++i) {
    frames.push_back(testing::GifFrame{0, 0, 21, 8, [i](int x, int) { return x % 3 == i ? 1 : 0; },
                                       DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR, false});
  }
  return testing::MakeGif(21, 8, {{255, 255, 255}, {0, 0, 0}}, frames);
}

void SetSlot(MessageRecord& record, int slot, const std::string& file) {
  CopyField(record.pictures[slot - 1].pictureFile, kMaxPathLength, file);
}

// A whole list as the control layer hands it over: each animation fills its slot and the empty
// ones after it, a still picture and the slot that stops an animation stay, and the first
// picture that cannot be read ends the split with its problem.
TEST(AnimationPlacement, EveryAnimationOfAListFillsItsSlotsAndAnUnreadableOneStopsWithItsProblem) {
  TempProgramFolder folder;
  folder.Write("Resource/three.gif", Gif(3));
  folder.Write("Resource/still.gif", Gif(1));
  folder.Write("Resource/broken.gif", "GIF89a but nothing after it");
  const std::string frames = folder.Str() + "/frames";

  MessageRecord record{};
  SetSlot(record, 1, "Resource\\three.gif");
  SetSlot(record, 3, "Resource\\still.gif");
  SetSlot(record, 4, "Resource\\three.gif");
  SetSlot(record, 9, "Resource\\broken.gif");
  const AnimationPlacement placed = PlaceAnimations(folder.Str(), record, frames);

  EXPECT_EQ(placed.filled, (std::vector<int>{1, 2, 4, 5, 6}));
  EXPECT_EQ(std::string(record.pictures[2].pictureFile), "Resource\\still.gif");
  for (const int slot : placed.filled) {
    const fs::path file = record.pictures[slot - 1].pictureFile;
    EXPECT_EQ(file.parent_path().parent_path(), fs::path(frames)) << slot;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  EXPECT_EQ(fs::path(record.pictures[1].pictureFile).filename(), "frame02.bmp");
  EXPECT_EQ(placed.note,
            "Animation: 2 frames of 3 in pictures 1 to 2, 100 ms a frame (the message's speed sets "
            "how fast they play)\n"
            "Animation: 3 frames in pictures 4 to 6, 100 ms a frame (the message's speed sets how "
            "fast they play)");
  ASSERT_EQ(placed.problems.size(), 1u);
  EXPECT_EQ(placed.problems[0].slot, 9);
  // The reader's own words, then the file it is about.
  const std::string& text = placed.problems[0].text;
  const std::string place = "\nFile: " + folder.Str() + "/Resource/broken.gif";
  ASSERT_GT(text.size(), place.size()) << text;
  EXPECT_EQ(text.substr(text.size() - place.size()), place) << text;
  EXPECT_EQ(std::string(record.pictures[8].pictureFile), "Resource\\broken.gif");

  // Without a cache folder nothing is written anywhere, and the user is told why.
  MessageRecord homeless{};
  SetSlot(homeless, 1, "Resource\\three.gif");
  const AnimationPlacement nowhere = PlaceAnimations(folder.Str(), homeless, "");
  EXPECT_TRUE(nowhere.filled.empty());
  ASSERT_EQ(nowhere.problems.size(), 1u);
  EXPECT_NE(nowhere.problems[0].text.find("no cache folder"), std::string::npos);
  EXPECT_EQ(std::string(homeless.pictures[0].pictureFile), "Resource\\three.gif");
}

}  // namespace
}  // namespace vellumor
