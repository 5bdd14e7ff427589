// BoardLeds: what the LED Message Board shows, rebuilt from the reports it receives.
//
// The board is the program's standard board model (model/BoardModel.h), whose shape this file
// takes; the decoding is written out here on the board's side, so that the tests that read
// the program's reports with it check the host's encoder rather than repeat it.
// The host sends each frame as four 9-byte output reports (report ID, brightness code, the first
// of the two rows carried, then three active-low bytes per row, bit 7 of a byte being the
// lowest column of its group of eight). It sends the shown area turned half a turn,
// because that is how the board's LEDs are wired; the model turns it back, so Lit() answers in
// the host's frame orientation: column 3 is the leftmost display column, row 0 the bottom row.
// The connection monitor's probe report (brightness 0xFF, row 0, all data bytes 0x00) is
// recognised and counted but never drawn, since on its own it would light two whole rows.
//
// ReportStreamDecoder cuts the simulated-board byte stream (a 2-byte little-endian length, then
// the report) into reports. Neither class uses Qt; the end-to-end tests use both to read what
// the program sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/BoardModel.h"

namespace vellumor::board {

constexpr int kReportLength = kStandardBoard.ReportBytes();
constexpr int kFrameColumns = kStandardBoard.frameColumns;  // the host's frame, column-major
constexpr int kFrameRows = kStandardBoard.frameRows;
constexpr int kFirstDisplayColumn = kStandardBoard.firstColumn;
constexpr int kLastDisplayColumn = kStandardBoard.firstColumn + kStandardBoard.columns - 1;
constexpr int kDisplayRows = kStandardBoard.rows;  // from row 0 (bottom); the rest is not shown
static_assert(kReportLength == 3 + 2 * kFrameColumns / 8, "a report carries a row pair");

// One byte per LED, 0 dark, 1 lit, at column * kFrameRows + row.
using Frame = std::array<uint8_t, kFrameColumns * kFrameRows>;

enum class ReportKind {
  Rows,       // a row pair of a frame
  Probe,      // the connection monitor's presence probe
  Malformed,  // wrong length, report ID or row byte: ignored
};

// Where a pixel of a device report lands in the host's frame: the display area is turned half
// a turn, the hidden columns and rows are carried unchanged.
struct FramePosition {
  int column;
  int row;
};
FramePosition FrameFromDevice(int reportColumn, int reportRow);

// The device reports that carry `frame` with brightness `brightness`, in the order the host
// sends them (row pairs 0/1, 2/3, 4/5, 6/7). Used by tests to feed the board.
constexpr int kReportsPerFrame = kFrameRows / 2;
std::array<std::array<uint8_t, kReportLength>, kReportsPerFrame> EncodeDeviceReports(
    const Frame& frame, uint8_t brightness);

class BoardLeds {
 public:
  // Takes one report as it arrived. Rows reports update two LED rows; the report of the last
  // row pair (row byte 6) completes a frame.
  ReportKind Apply(const uint8_t* report, size_t length);

  // LED state in frame orientation. Out-of-range positions are dark.
  bool Lit(int frameColumn, int frameRow) const;
  const Frame& Leds() const { return leds_; }

  // Brightness byte of the last rows report; -1 before the first one.
  int LastBrightness() const { return lastBrightness_; }
  uint64_t ProbeCount() const { return probeCount_; }
  uint64_t RowsReportCount() const { return rowsReportCount_; }
  uint64_t FrameCount() const { return frameCount_; }
  uint64_t MalformedCount() const { return malformedCount_; }

  // All LEDs dark, counters kept (the board loses its picture when it loses power).
  void Clear() { leds_.fill(0); }

 private:
  Frame leds_{};
  int lastBrightness_ = -1;
  uint64_t probeCount_ = 0;
  uint64_t rowsReportCount_ = 0;
  uint64_t frameCount_ = 0;
  uint64_t malformedCount_ = 0;
};

class ReportStreamDecoder {
 public:
  // Appends received bytes and returns every report completed by them, in order. A length
  // prefix of any size is honoured (the report is returned as sent, and BoardLeds rejects what
  // is not 9 bytes); the buffer never holds more than one pending report.
  std::vector<std::vector<uint8_t>> Feed(const uint8_t* bytes, size_t length);

  // Bytes of an incomplete report still waiting for the rest.
  size_t Pending() const { return buffer_.size(); }

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace vellumor::board
