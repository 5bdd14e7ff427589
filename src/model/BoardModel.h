// BoardModel: what a board is, as one value: the LEDs it shows, the frame it is sent (the shown
// area plus columns and rows that are sent but never lit), how a frame becomes its reports, the
// probe, and the USB identity it answers with. LedFrame and LedBits are sized by a model.
//
// Every layer takes the board's shape from here: the compiler's screen width, the effects'
// frame, the reports, the preview, the frame pictures and rows of the ways in, the device
// match, the virtual board. kStandardBoard is the one the program drives: 21 x 7 LEDs in a
// 24 x 8 frame, display column 0 at frame column 3, row 7 sent but not shown.
//
// Frames are column-major, one byte per LED (0 dark, anything else lit): column c, row r at
// c * Rows() + r, row 0 at the bottom. A report carries `rowsPerReport` frame rows: report ID
// 0, the brightness code, the frame's first row, then for each row its columns eight to a byte
// (the lowest column in bit 7). Bits are active-low: a set bit is a dark LED. A board mounted
// upside down (`halfTurn`) gets its shown area turned half a turn in the device's reports; the
// preview's copy keeps the frame's order. Nothing here allocates but TextRows.
//
// A sign of boards side by side (span) is seen by the preview and the ways in as one board of
// its own, SignBoard: the boards' shown columns in one long row, in a frame with the board's
// hidden columns before them (and after, up to a whole byte). Its frames and reports never go
// to a device; they are the views' copy of what the sign shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumor {

// Limits every model stays within, so frames and reports are fixed-size values.
constexpr int kColumnBytes = 8;  // a compiled column: 8 rows, row 0 at the bottom (the font's)
// The widest sign the views show: this many boards side by side (168 columns of the standard
// board). The frame limits below make room for its SignBoard.
constexpr int kMaxSignBoards = 8;
constexpr int kMaxFrameColumns = 176;
constexpr int kMaxFrameRows = kColumnBytes;
constexpr int kMaxReportBytes = 64;
constexpr int kMaxLedBitsBytes = kMaxFrameColumns / 8 * kMaxFrameRows;

// One report as sent, at most kMaxReportBytes long.
struct LedReport {
  std::array<uint8_t, kMaxReportBytes> bytes{};
  int length = 0;

  const uint8_t* data() const { return bytes.data(); }
  size_t size() const { return static_cast<size_t>(length); }
  uint8_t operator[](size_t i) const { return bytes[i]; }
  const uint8_t* begin() const { return bytes.data(); }
  const uint8_t* end() const { return bytes.data() + length; }
  friend bool operator==(const LedReport& a, const LedReport& b);
  friend bool operator!=(const LedReport& a, const LedReport& b) { return !(a == b); }
};

// A report holding the first kMaxReportBytes of `length` bytes.
LedReport MakeReport(const uint8_t* bytes, size_t length);

struct BoardModel;

// One frame of a board, column-major, sized by its model (the standard board's by default).
class LedFrame {
 public:
  LedFrame();
  explicit LedFrame(const BoardModel& board);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  size_t size() const { return static_cast<size_t>(columns_) * static_cast<size_t>(rows_); }
  uint8_t* data() { return leds_.data(); }
  const uint8_t* data() const { return leds_.data(); }
  uint8_t& operator[](size_t i) { return leds_[i]; }
  uint8_t operator[](size_t i) const { return leds_[i]; }
  const uint8_t* begin() const { return leds_.data(); }
  const uint8_t* end() const { return leds_.data() + size(); }
  uint8_t* Column(int column) { return leds_.data() + static_cast<size_t>(column) * rows_; }
  bool Lit(int column, int row) const {
    return leds_[static_cast<size_t>(column) * rows_ + static_cast<size_t>(row)] != 0;
  }
  void fill(uint8_t value);  // every LED of the frame
  friend bool operator==(const LedFrame& a, const LedFrame& b);
  friend bool operator!=(const LedFrame& a, const LedFrame& b) { return !(a == b); }

 private:
  int columns_;
  int rows_;
  std::array<uint8_t, static_cast<size_t>(kMaxFrameColumns) * kMaxFrameRows> leds_{};
};

// The data bytes of a frame's preview reports, row by row (BytesPerRow() bytes each), exactly
// as sent: a cleared bit is a lit LED. All zero when made.
class LedBits {
 public:
  LedBits();
  explicit LedBits(const BoardModel& board);

  size_t size() const { return static_cast<size_t>(length_); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  uint8_t* begin() { return bytes_.data(); }
  uint8_t* end() { return bytes_.data() + length_; }
  const uint8_t* begin() const { return bytes_.data(); }
  const uint8_t* end() const { return bytes_.data() + length_; }
  void fill(uint8_t value);
  friend bool operator==(const LedBits& a, const LedBits& b);

 private:
  int length_;
  std::array<uint8_t, kMaxLedBitsBytes> bytes_{};
};

struct BoardModel {
  // What the board shows, and where it sits in the frame.
  int columns;
  int rows;
  int frameColumns;  // a multiple of 8
  int frameRows;     // a multiple of rowsPerReport
  int firstColumn;   // frame column of display column 0; display row 0 is frame row 0

  // The reports.
  int rowsPerReport;
  bool halfTurn;  // the device's reports carry the shown area turned half a turn
  LedReport probe;

  // The USB identity.
  uint16_t vendorId;
  uint16_t productId;

  constexpr int BytesPerRow() const { return frameColumns / 8; }
  constexpr int ReportBytes() const { return kReportHeaderBytes + rowsPerReport * BytesPerRow(); }
  constexpr int ReportsPerFrame() const { return frameRows / rowsPerReport; }
  constexpr int LedBitsBytes() const { return frameRows * BytesPerRow(); }
  // The first frame row of the report that ends a frame.
  constexpr int LastReportRow() const { return frameRows - rowsPerReport; }

  // Report `index` (0..ReportsPerFrame() - 1) of `frame` (sized by this model) as the device
  // gets it, and the preview's copy in the frame's own order.
  LedReport EncodeDeviceReport(const LedFrame& frame, uint8_t brightnessCode, int index) const;
  LedReport EncodePreviewReport(const LedFrame& frame, uint8_t brightnessCode, int index) const;

  // Copies the data bytes of a preview report into `bits`; false (nothing copied) for a report
  // of another length or a first row that is not a report's. `lastOfFrame`: it ended a frame.
  bool TakePreviewReport(const uint8_t* report, int length, LedBits& bits, bool& lastOfFrame) const;
  // Whether display column x, row y (0 at the bottom) is lit in `bits`.
  bool DisplayLit(const LedBits& bits, int x, int y) const;
  // The shown LEDs of `bits` as text, one string a row, top row first: '#' lit, '.' dark.
  std::vector<std::string> TextRows(const LedBits& bits) const;

  static constexpr int kReportIdByte = 0;
  static constexpr int kBrightnessByte = 1;
  static constexpr int kRowByte = 2;
  static constexpr int kReportHeaderBytes = 3;
};

// The USB LED message board the program drives.
constexpr BoardModel kStandardBoard{
    21, 7, 24, 8, 3, 2, true, LedReport{{0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0}, 9}, 0x1D34, 0x0013};

inline const BoardModel& StandardBoard() { return kStandardBoard; }

// Whether `board` stays within the limits above and its parts agree (tests build others).
bool IsValidBoard(const BoardModel& board);

// The frame columns of a sign of `places` boards of `board` side by side: the board's hidden
// columns before and after the shown ones, rounded up to a whole byte.
constexpr int SignFrameColumns(const BoardModel& board, int places) {
  return (board.frameColumns + board.columns * (places - 1) + 7) / 8 * 8;
}

// How many of `places` boards of `board` a sign shows: 1 to kMaxSignBoards, fewer where a wider
// board's sign would outgrow the frame and report limits.
constexpr int SignPlaces(const BoardModel& board, int places) {
  int n = places < 1 ? 1 : (places > kMaxSignBoards ? kMaxSignBoards : places);
  while (n > 1 &&
         (SignFrameColumns(board, n) > kMaxFrameColumns ||
          BoardModel::kReportHeaderBytes + board.rowsPerReport * SignFrameColumns(board, n) / 8 >
              kMaxReportBytes)) {
    --n;
  }
  return n;
}

// A sign of SignPlaces(board, places) boards of `board` side by side as one board: their shown
// columns in one row from the board's first column, SignFrameColumns, the board's rows and
// reports, never turned (the views' copy is in the frame's order). One place is `board` itself.
constexpr BoardModel SignBoard(const BoardModel& board, int places) {
  const int n = SignPlaces(board, places);
  if (n == 1) return board;
  BoardModel sign = board;
  sign.columns = board.columns * n;
  sign.frameColumns = SignFrameColumns(board, n);
  sign.halfTurn = false;
  sign.probe.length = sign.ReportBytes();
  return sign;
}

// The standard board spans all of kMaxSignBoards.
static_assert(SignPlaces(kStandardBoard, kMaxSignBoards) == kMaxSignBoards);

}  // namespace vellumor
