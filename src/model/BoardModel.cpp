#include "model/BoardModel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vellumor {

namespace {

uint8_t Pixel(const BoardModel&, const LedFrame& frame, int column, int row) {
  return frame.Lit(column, row) ? 1 : 0;
}

// The frame pixel that report column c, row r of a device report carries: the shown area
// turned half a turn, the hidden columns and rows as they are.
uint8_t DevicePixel(const BoardModel& board, const LedFrame& frame, int c, int r) {
  const int last = board.firstColumn + board.columns - 1;
  if (board.halfTurn && c >= board.firstColumn && c <= last && r < board.rows) {
    return Pixel(board, frame, board.firstColumn + last - c, board.rows - 1 - r);
  }
  return Pixel(board, frame, c, r);
}

template <uint8_t (*PixelAt)(const BoardModel&, const LedFrame&, int, int)>
LedReport Encode(const BoardModel& board, const LedFrame& frame, uint8_t brightnessCode,
                 int index) {
  LedReport report;
  report.length = board.ReportBytes();
  const int firstRow = board.rowsPerReport * index;
  report.bytes[BoardModel::kReportIdByte] = 0x00;
  report.bytes[BoardModel::kBrightnessByte] = brightnessCode;
  report.bytes[BoardModel::kRowByte] = static_cast<uint8_t>(firstRow);
  const int groups = board.BytesPerRow();
  for (int i = 0; i < board.rowsPerReport * groups; ++i) {
    const int row = firstRow + i / groups;
    const int group = i % groups;
    unsigned accumulator = 0;
    for (int k = 0; k < 8; ++k)
      accumulator = (accumulator << 1) + PixelAt(board, frame, 8 * group + k, row);
    report.bytes[static_cast<size_t>(BoardModel::kReportHeaderBytes) + static_cast<size_t>(i)] =
        static_cast<uint8_t>(~accumulator);
  }
  return report;
}

}  // namespace

bool operator==(const LedReport& a, const LedReport& b) {
  return a.length == b.length && std::equal(a.data(), a.data() + a.size(), b.data());
}

LedReport MakeReport(const uint8_t* bytes, size_t length) {
  LedReport report;
  report.length = static_cast<int>(std::min(length, report.bytes.size()));
  if (report.length > 0) std::memcpy(report.bytes.data(), bytes, report.size());
  return report;
}

LedFrame::LedFrame() : LedFrame(kStandardBoard) {}

LedFrame::LedFrame(const BoardModel& board)
    : columns_(board.frameColumns), rows_(board.frameRows) {}

void LedFrame::fill(uint8_t value) { std::memset(leds_.data(), value, size()); }

bool operator==(const LedFrame& a, const LedFrame& b) {
  return a.columns_ == b.columns_ && a.rows_ == b.rows_ &&
         std::equal(a.data(), a.data() + a.size(), b.data());
}

LedBits::LedBits() : LedBits(kStandardBoard) {}

LedBits::LedBits(const BoardModel& board) : length_(board.LedBitsBytes()) {}

void LedBits::fill(uint8_t value) { std::fill(begin(), end(), value); }

bool operator==(const LedBits& a, const LedBits& b) {
  return a.length_ == b.length_ && std::equal(a.begin(), a.end(), b.begin());
}

LedReport BoardModel::EncodeDeviceReport(const LedFrame& frame, uint8_t brightnessCode,
                                         int index) const {
  return Encode<DevicePixel>(*this, frame, brightnessCode, index);
}

LedReport BoardModel::EncodePreviewReport(const LedFrame& frame, uint8_t brightnessCode,
                                          int index) const {
  return Encode<Pixel>(*this, frame, brightnessCode, index);
}

bool BoardModel::TakePreviewReport(const uint8_t* report, int length, LedBits& bits,
                                   bool& lastOfFrame) const {
  lastOfFrame = false;
  if (report == nullptr || length != ReportBytes()) return false;
  const int row = report[kRowByte];
  // A first row that is no report's would write past the rows; the standard board's reports
  // begin at even rows, and an odd one below the last still lands inside.
  if (row > LastReportRow()) return false;
  std::memcpy(bits.data() + static_cast<size_t>(row) * BytesPerRow(), report + kReportHeaderBytes,
              static_cast<size_t>(rowsPerReport) * BytesPerRow());
  lastOfFrame = row == LastReportRow();
  return true;
}

bool BoardModel::DisplayLit(const LedBits& bits, int x, int y) const {
  const int c = x + firstColumn;
  return ((bits[static_cast<size_t>(y) * BytesPerRow() + c / 8] >> (7 - c % 8)) & 1) == 0;
}

std::vector<std::string> BoardModel::TextRows(const LedBits& bits) const {
  std::vector<std::string> text;
  for (int y = rows - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(columns), '.');
    for (int x = 0; x < columns; ++x) {
      if (DisplayLit(bits, x, y)) row[static_cast<size_t>(x)] = '#';
    }
    text.push_back(std::move(row));
  }
  return text;
}

bool IsValidBoard(const BoardModel& board) {
  return board.columns > 0 && board.rows > 0 && board.frameColumns % 8 == 0 &&
         board.frameColumns <= kMaxFrameColumns && board.frameRows <= kMaxFrameRows &&
         board.rowsPerReport > 0 && board.frameRows % board.rowsPerReport == 0 &&
         board.firstColumn >= 0 && board.firstColumn + board.columns <= board.frameColumns &&
         board.rows <= board.frameRows && board.ReportBytes() <= kMaxReportBytes &&
         board.probe.length == board.ReportBytes();
}

}  // namespace vellumor
