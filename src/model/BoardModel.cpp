#include "model/BoardModel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace vellumor {

namespace {

// Report `index` of `frame`. In the device's order (kDevice, on a board mounted upside down)
// the shown area is turned half a turn: report column c of a shown row r carries frame column
// first + last - c of row rows - 1 - r; the hidden columns and rows go as they are.
template <bool kDevice>
LedReport Encode(const BoardModel& board, const LedFrame& frame, uint8_t brightnessCode,
                 int index) {
  LedReport report;
  report.length = board.ReportBytes();
  const int firstRow = board.rowsPerReport * index;
  report.bytes[BoardModel::kReportIdByte] = 0x00;
  report.bytes[BoardModel::kBrightnessByte] = brightnessCode;
  report.bytes[BoardModel::kRowByte] = static_cast<uint8_t>(firstRow);
  const uint8_t* leds = frame.data();
  const size_t stride = static_cast<size_t>(frame.Rows());
  const int groups = board.BytesPerRow();
  const int first = board.firstColumn;
  const int last = board.firstColumn + board.columns - 1;
  uint8_t* out = report.bytes.data() + BoardModel::kReportHeaderBytes;
  for (int row = firstRow; row < firstRow + board.rowsPerReport; ++row) {
    const bool turned = kDevice && board.halfTurn && row < board.rows;
    const uint8_t* straight = leds + row;
    // Frame column first + last - c of the turned row is at mirrored - c * stride.
    const ptrdiff_t mirrored =
        static_cast<ptrdiff_t>(first + last) * static_cast<ptrdiff_t>(stride) +
        (board.rows - 1 - row);
    for (int group = 0; group < groups; ++group) {
      const int begin = 8 * group;
      const int end = begin + 8;
      // Columns [from, to) of this group are turned; the rest go straight.
      const int from = turned ? std::min(std::max(begin, first), end) : end;
      const int to = turned ? std::max(std::min(end, last + 1), from) : end;
      unsigned accumulator = 0;
      for (int c = begin; c < from; ++c)
        accumulator = (accumulator << 1) | (straight[static_cast<size_t>(c) * stride] != 0);
      for (int c = from; c < to; ++c)
        accumulator =
            (accumulator << 1) |
            (leds[mirrored - static_cast<ptrdiff_t>(c) * static_cast<ptrdiff_t>(stride)] != 0);
      for (int c = to; c < end; ++c)
        accumulator = (accumulator << 1) | (straight[static_cast<size_t>(c) * stride] != 0);
      *out++ = static_cast<uint8_t>(~accumulator);
    }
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
  return Encode<true>(*this, frame, brightnessCode, index);
}

LedReport BoardModel::EncodePreviewReport(const LedFrame& frame, uint8_t brightnessCode,
                                          int index) const {
  return Encode<false>(*this, frame, brightnessCode, index);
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
