#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/BoardModel.h"

namespace vellumor {
namespace {

BoardModel With(void (*change)(BoardModel&)) {
  BoardModel board = kStandardBoard;
  change(board);
  return board;
}

TEST(BoardModel, OnlyBoardsWhoseFramesAndReportsFitTheBuffersAreValid) {
  EXPECT_TRUE(IsValidBoard(kStandardBoard));
  EXPECT_EQ(kStandardBoard.ReportBytes(), 9);
  EXPECT_EQ(kStandardBoard.ReportsPerFrame(), 4);
  struct Case {
    const char* name;
    BoardModel board;
  } cases[] = {
      {"frame not whole bytes", With([](BoardModel& b) { b.frameColumns = 20; })},
      {"frame wider than a frame holds", With([](BoardModel& b) { b.frameColumns = 184; })},
      {"taller than a compiled column", With([](BoardModel& b) { b.frameRows = 10; })},
      {"shown area past the frame", With([](BoardModel& b) { b.firstColumn = 4; })},
      {"more rows shown than sent", With([](BoardModel& b) { b.rows = 9; })},
      {"rows not whole reports", With([](BoardModel& b) { b.rowsPerReport = 3; })},
      {"probe of another length", With([](BoardModel& b) { b.probe.length = 8; })},
  };
  for (const Case& c : cases) EXPECT_FALSE(IsValidBoard(c.board)) << c.name;
}

TEST(BoardModel, PreviewReportsFillTheirRowsAndTheLastEndsTheFrame) {
  LedBits bits;
  bool last = true;
  LedFrame frame;
  frame[(3 + 20) * 8 + 6] = 1;  // display column 20, top row
  const LedReport top = kStandardBoard.EncodePreviewReport(frame, 1, 3);
  ASSERT_TRUE(kStandardBoard.TakePreviewReport(top.data(), top.length, bits, last));
  EXPECT_TRUE(last);
  EXPECT_TRUE(kStandardBoard.DisplayLit(bits, 20, 6));
  EXPECT_EQ(kStandardBoard.TextRows(bits)[0], std::string(20, '.') + "#");
  EXPECT_FALSE(kStandardBoard.TakePreviewReport(top.data(), 8, bits, last));
  LedReport beyond = top;
  beyond.bytes[BoardModel::kRowByte] = 7;  // would write past the last row
  EXPECT_FALSE(kStandardBoard.TakePreviewReport(beyond.data(), beyond.length, bits, last));
}

TEST(BoardModel, ASignOfBoardsSideBySideIsOneWiderBoardOfUpToEight) {
  const struct Case {
    int places;
    int columns, frameColumns, reportBytes;
  } cases[] = {{0, 21, 24, 9},  {1, 21, 24, 9},    {2, 42, 48, 15},
               {3, 63, 72, 21}, {8, 168, 176, 47}, {9, 168, 176, 47}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    const BoardModel sign = SignBoard(kStandardBoard, c.places);
    EXPECT_TRUE(IsValidBoard(sign));
    EXPECT_EQ(sign.columns, c.columns);
    EXPECT_EQ(sign.frameColumns, c.frameColumns);
    EXPECT_EQ(sign.ReportBytes(), c.reportBytes);
    EXPECT_EQ(sign.rows, 7);
    EXPECT_EQ(sign.firstColumn, 3);
    EXPECT_EQ(sign.ReportsPerFrame(), 4);
  }
  EXPECT_TRUE(SignBoard(kStandardBoard, 1).halfTurn) << "one place is the board itself";
  EXPECT_FALSE(SignBoard(kStandardBoard, 2).halfTurn) << "the views' copy is never turned";
  // A wider board spans fewer places before its sign outgrows the frame.
  const BoardModel wide = With([](BoardModel& b) {
    b.columns = 32;
    b.frameColumns = 40;
    b.firstColumn = 4;
    b.probe.length = b.ReportBytes();
  });
  ASSERT_TRUE(IsValidBoard(wide));
  EXPECT_EQ(SignPlaces(wide, 8), 5);  // 40 + 4 * 32 = 168 columns; a sixth would need 200
  EXPECT_TRUE(IsValidBoard(SignBoard(wide, 8)));
}

TEST(BoardModel, ASignsRowsShowEveryPlaceAcrossTheByteBoundaries) {
  const BoardModel sign = SignBoard(kStandardBoard, 8);
  LedFrame frame(sign);
  // The first and last column of every board, each on a row of its own place's choosing.
  std::vector<std::string> expected(7, std::string(168, '.'));
  for (int place = 0; place < 8; ++place) {
    for (int x : {21 * place, 21 * place + 20}) {
      const int row = (x + place) % 7;
      frame[static_cast<size_t>(sign.firstColumn + x) * 8 + static_cast<size_t>(row)] = 1;
      expected[static_cast<size_t>(6 - row)][static_cast<size_t>(x)] = '#';
    }
  }
  LedBits bits(sign);
  bool last = false;
  for (int index = 0; index < sign.ReportsPerFrame(); ++index) {
    const LedReport report = sign.EncodePreviewReport(frame, 2, index);
    ASSERT_EQ(report.length, 47);
    ASSERT_TRUE(sign.TakePreviewReport(report.data(), report.length, bits, last));
  }
  EXPECT_TRUE(last);
  EXPECT_EQ(sign.TextRows(bits), expected);
}

}  // namespace
}  // namespace vellumor
