// A picture message on a sign of two boards: each screen is the picture's top-left 42 x 8
// pixels, the first board showing its left 21 columns and the second the next 21, every slot a
// screen of its own; what lies right of or below that part never shows. The frames are computed
// here from the pictures' own pixels.
#include <signal.h>

#include "E2eMedia.h"
#include "HeadlessFixture.h"

namespace vellumor::headless {
namespace {

using vellumor::testing::SimulatedBoard;

// The frame the board at `place` shows of a picture whose pixel (x, y) (y = 0 at the top) is
// dark when `dark` says: its top row on the board's top row (6), the eighth row carried in the
// unseen row 7.
template <typename Dark>
board::Frame PlaceOfPicture(Dark dark, int place) {
  board::Frame frame{};
  for (int x = 0; x < 21; ++x) {
    for (int y = 0; y < 8; ++y) {
      const int row = y <= 6 ? 6 - y : 7;
      frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + row] =
          dark(21 * place + x, y) ? 1 : 0;
    }
  }
  return frame;
}

class SpanPictureTest : public HeadlessTest {};

TEST_F(SpanPictureTest, EachBoardShowsItsPartOfEveryScreenOfAPictureMessage) {
  SimulatedBoard second(board_->Folder(), "board2.sock");
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf", "[boards]\nmode=span\n");
  // Larger than the sign, with marks beyond its 42 x 8 that must stay unseen, and no symmetry
  // that would hide two boards swapped or a column out of place.
  const auto first = [](int x, int y) {
    return (x + 2 * y) % 7 == 0 || x == 20 || (y == 7 && x % 3 == 0) || x >= 42 || y >= 8;
  };
  const auto other = [](int x, int y) { return (x * y) % 5 == 1 || (x == 41 && y < 4); };
  const fs::path media = root_ / "media";
  fs::create_directories(media);
  e2e::WriteFile(media / "Wide.bmp", e2e::BmpFile(50, 10, first));
  e2e::WriteFile(media / "Exact.bmp", e2e::BmpFile(42, 8, other));
  std::string ini = ReadFile(program_ / "LED.ini");
  ini = ini.substr(0, ini.find("[MessageInformation]"));
  ini.replace(ini.find("RollSpeed7=200"), 14, "RollSpeed7=20");
  ini +=
      "[MessageInformation]\nMessageTotalNumber=1\nMessageBrightness=2\n"
      "MessageRay1=0\nMessageRollSpeed1=20\nMessageRollDirection1=STABLE\n"
      "MessageType1=BITMAP\nBitmapMessageName1=Pictures\n"
      "BitmapMessage1_PictureFile1=" +
      (media / "Wide.bmp").string() +
      "\nBitmapMessage1_PictureFile2=" + (media / "Exact.bmp").string() + "\n";
  WriteFile(program_ / "LED.ini", ini);

  Start();
  const auto shows = [&](const std::vector<e2e::ReceivedReport>& reports,
                         const board::Frame& frame) {
    return ContainsRun(DecodeFrames(reports), {frame});
  };
  const auto deadline = Clock::now() + 60s;
  bool all = false;
  while (!all && Clock::now() < deadline) {
    const auto left = board_->Reports();
    const auto right = second.Reports();
    all = shows(left, PlaceOfPicture(first, 0)) && shows(right, PlaceOfPicture(first, 1)) &&
          shows(left, PlaceOfPicture(other, 0)) && shows(right, PlaceOfPicture(other, 1));
    if (!all) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(all) << "first board, first screen:\n"
                   << e2e::Picture(PlaceOfPicture(first, 0)) << "\nlast frames:\n"
                   << (DecodeFrames(board_->Reports()).empty()
                           ? std::string("none")
                           : e2e::Picture(DecodeFrames(board_->Reports()).back()))
                   << "\nsecond board's last:\n"
                   << (DecodeFrames(second.Reports()).empty()
                           ? std::string("none")
                           : e2e::Picture(DecodeFrames(second.Reports()).back()))
                   << "\n"
                   << Log();
  // Both boards got their frames of each screen together: the same number of frames each.
  const size_t leftFrames = DecodeFrames(board_->Reports()).size();
  const size_t rightFrames = DecodeFrames(second.Reports()).size();
  EXPECT_LE(leftFrames > rightFrames ? leftFrames - rightFrames : rightFrames - leftFrames, 2u);
}

}  // namespace
}  // namespace vellumor::headless
