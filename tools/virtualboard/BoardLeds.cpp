#include "BoardLeds.h"

#include <algorithm>

namespace vellumor::board {

namespace {

constexpr int kGroups = kFrameColumns / 8;  // data bytes of one row
constexpr int kDataBytes = 2 * kGroups;     // two rows a report
constexpr int kLastFirstRow = kFrameRows - 2;

bool IsDisplayPixel(int column, int row) {
  return column >= kFirstDisplayColumn && column <= kLastDisplayColumn && row >= 0 &&
         row < kDisplayRows;
}

bool IsProbe(const uint8_t* report) {
  if (report[0] != 0x00 || report[1] != 0xFF || report[2] != 0x00) return false;
  return std::all_of(report + 3, report + kReportLength, [](uint8_t b) { return b == 0x00; });
}

}  // namespace

FramePosition FrameFromDevice(int reportColumn, int reportRow) {
  if (IsDisplayPixel(reportColumn, reportRow)) {
    return {kFirstDisplayColumn + kLastDisplayColumn - reportColumn, kDisplayRows - 1 - reportRow};
  }
  return {reportColumn, reportRow};
}

std::array<std::array<uint8_t, kReportLength>, kReportsPerFrame> EncodeDeviceReports(
    const Frame& frame, uint8_t brightness) {
  std::array<std::array<uint8_t, kReportLength>, kReportsPerFrame> reports{};
  for (int p = 0; p < kReportsPerFrame; ++p) {
    auto& report = reports[p];
    const int firstRow = 2 * p;
    report[0] = 0x00;
    report[1] = brightness;
    report[2] = static_cast<uint8_t>(firstRow);
    for (int i = 0; i < kDataBytes; ++i) {
      const int row = firstRow + i / kGroups;
      const int group = i % kGroups;
      uint8_t lit = 0;
      for (int k = 0; k < 8; ++k) {
        // The rotation is its own inverse, so the same mapping finds the frame pixel.
        const FramePosition from = FrameFromDevice(8 * group + k, row);
        lit =
            static_cast<uint8_t>((lit << 1) | (frame[from.column * kFrameRows + from.row] ? 1 : 0));
      }
      report[3 + i] = static_cast<uint8_t>(~lit);
    }
  }
  return reports;
}

ReportKind BoardLeds::Apply(const uint8_t* report, size_t length) {
  if (report == nullptr || length != kReportLength || report[0] != 0x00) {
    ++malformedCount_;
    return ReportKind::Malformed;
  }
  if (IsProbe(report)) {
    ++probeCount_;
    return ReportKind::Probe;
  }
  const int firstRow = report[2];
  if (firstRow > kLastFirstRow || firstRow % 2 != 0) {
    ++malformedCount_;
    return ReportKind::Malformed;
  }
  for (int i = 0; i < kDataBytes; ++i) {
    const int row = firstRow + i / kGroups;
    const int group = i % kGroups;
    const uint8_t data = report[3 + i];
    for (int k = 0; k < 8; ++k) {
      const bool lit = ((data >> (7 - k)) & 1) == 0;  // active-low
      const FramePosition to = FrameFromDevice(8 * group + k, row);
      leds_[to.column * kFrameRows + to.row] = lit ? 1 : 0;
    }
  }
  lastBrightness_ = report[1];
  ++rowsReportCount_;
  if (firstRow == kLastFirstRow) ++frameCount_;
  return ReportKind::Rows;
}

bool BoardLeds::Lit(int frameColumn, int frameRow) const {
  if (frameColumn < 0 || frameColumn >= kFrameColumns || frameRow < 0 || frameRow >= kFrameRows) {
    return false;
  }
  return leds_[frameColumn * kFrameRows + frameRow] != 0;
}

std::vector<std::vector<uint8_t>> ReportStreamDecoder::Feed(const uint8_t* bytes, size_t length) {
  std::vector<std::vector<uint8_t>> reports;
  for (size_t i = 0; i < length; ++i) {
    buffer_.push_back(bytes[i]);
    if (buffer_.size() < 2) continue;
    const size_t wanted = static_cast<size_t>(buffer_[0]) | (static_cast<size_t>(buffer_[1]) << 8);
    if (buffer_.size() == 2 + wanted) {
      reports.emplace_back(buffer_.begin() + 2, buffer_.end());
      buffer_.clear();
    }
  }
  return reports;
}

}  // namespace vellumor::board
