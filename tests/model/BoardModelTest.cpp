#include <gtest/gtest.h>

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
      {"frame wider than a frame holds", With([](BoardModel& b) { b.frameColumns = 72; })},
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

}  // namespace
}  // namespace vellumor
