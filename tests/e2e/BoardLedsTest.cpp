// The virtual board's report decoding: the half turn undone, active-low bits, the probe kept
// off the LEDs, and the length-prefixed stream cut into reports.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BoardLeds.h"

namespace vellumor::board {
namespace {

using Report = std::array<uint8_t, kReportLength>;

Report AllDark(uint8_t brightness, uint8_t row) {
  return {0x00, brightness, row, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

std::vector<std::pair<int, int>> LitPositions(const BoardLeds& model) {
  std::vector<std::pair<int, int>> lit;
  for (int c = 0; c < kFrameColumns; ++c)
    for (int r = 0; r < kFrameRows; ++r)
      if (model.Lit(c, r)) lit.emplace_back(c, r);
  return lit;
}

struct SinglePixelCase {
  const char* name;
  int reportWithChange;  // which of the four device reports (by row byte / 2) carries the pixel
  int dataByte;          // 3..8
  uint8_t value;
  int frameColumn;
  int frameRow;
};

// The wire examples of a single lit LED, written out byte by byte, and where it must appear.
const SinglePixelCase kSinglePixels[] = {
    {"bottom left reaches the device as top right", 3, 5, 0xFE, 3, 0},
    {"top right reaches the device as bottom left", 0, 3, 0xEF, 23, 6},
    {"row 7 is carried unturned", 3, 7, 0xDF, 10, 7},
    {"columns 0..2 are carried unturned", 1, 3, 0x7F, 0, 2},
    {"display centre maps to the centre", 1, 7, 0xFB, 13, 3},
};

TEST(BoardLedsTest, SinglePixelLandsWhereTheHostDrewIt) {
  for (const auto& tc : kSinglePixels) {
    SCOPED_TRACE(tc.name);
    BoardLeds model;
    for (int p = 0; p < 4; ++p) {
      Report report = AllDark(1, static_cast<uint8_t>(2 * p));
      if (p == tc.reportWithChange) report[tc.dataByte] = tc.value;
      EXPECT_EQ(model.Apply(report.data(), report.size()), ReportKind::Rows);
    }
    EXPECT_EQ(LitPositions(model),
              (std::vector<std::pair<int, int>>{{tc.frameColumn, tc.frameRow}}));

    // The encoder used by tests must produce exactly the same wire bytes.
    Frame frame{};
    frame[tc.frameColumn * kFrameRows + tc.frameRow] = 1;
    const auto encoded = EncodeDeviceReports(frame, 1);
    for (int p = 0; p < 4; ++p) {
      Report expected = AllDark(1, static_cast<uint8_t>(2 * p));
      if (p == tc.reportWithChange) expected[tc.dataByte] = tc.value;
      EXPECT_EQ(encoded[p], expected) << "report " << p;
    }
  }
}

TEST(BoardLedsTest, DarkReportsClearWhatWasLitAndCountFrames) {
  BoardLeds model;
  Frame full{};
  full.fill(1);
  for (const auto& report : EncodeDeviceReports(full, 2)) model.Apply(report.data(), report.size());
  EXPECT_EQ(LitPositions(model).size(), static_cast<size_t>(kFrameColumns * kFrameRows));
  EXPECT_EQ(model.LastBrightness(), 2);
  EXPECT_EQ(model.FrameCount(), 1u);

  // Only the row pair 2/3 goes dark; the others keep their picture until overwritten.
  const Report dark = AllDark(0, 2);
  model.Apply(dark.data(), dark.size());
  for (int c = 0; c < kFrameColumns; ++c) {
    for (int r = 0; r < kFrameRows; ++r) {
      // Rows 2/3 on the wire are frame rows 4/3 inside the display, rows 2/3 outside it.
      const bool display = c >= 3 && r < 7;
      const bool cleared = display ? (r == 4 || r == 3) : (r == 2 || r == 3);
      EXPECT_EQ(model.Lit(c, r), !cleared) << c << "," << r;
    }
  }
  EXPECT_EQ(model.LastBrightness(), 0);
  EXPECT_EQ(model.FrameCount(), 1u) << "a frame completes with its row-6 report only";
}

TEST(BoardLedsTest, ProbeIsCountedButNeverDrawn) {
  BoardLeds model;
  const Report before = AllDark(1, 0);
  model.Apply(before.data(), before.size());
  const Report probe = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(model.Apply(probe.data(), probe.size()), ReportKind::Probe);
  EXPECT_EQ(model.ProbeCount(), 1u);
  EXPECT_TRUE(LitPositions(model).empty());
  EXPECT_EQ(model.LastBrightness(), 1) << "the probe's 0xFF is not a brightness";
  EXPECT_EQ(model.RowsReportCount(), 1u);

  // Brightness 0xFF with any LED dark is a frame, not a probe.
  Report almost = probe;
  almost[8] = 0x01;
  EXPECT_EQ(model.Apply(almost.data(), almost.size()), ReportKind::Rows);
  EXPECT_EQ(model.LastBrightness(), 0xFF);
}

TEST(BoardLedsTest, MalformedReportsChangeNothing) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},              // 8 bytes
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 10 bytes
      {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},        // report ID 1
      {0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},        // odd row
      {0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},        // beyond row 7
      {0x00, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  BoardLeds model;
  for (const auto& report : bad) {
    EXPECT_EQ(model.Apply(report.data(), report.size()), ReportKind::Malformed);
  }
  EXPECT_EQ(model.Apply(nullptr, 9), ReportKind::Malformed);
  EXPECT_TRUE(LitPositions(model).empty());
  EXPECT_EQ(model.LastBrightness(), -1);
  EXPECT_EQ(model.MalformedCount(), bad.size() + 1);
  EXPECT_EQ(model.FrameCount(), 0u);
}

TEST(BoardLedsTest, AnyFrameSurvivesTheWireUnchanged) {
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    Frame frame{};
    for (auto& led : frame) led = static_cast<uint8_t>(random() & 1);
    BoardLeds model;
    for (const auto& report : EncodeDeviceReports(frame, 1))
      model.Apply(report.data(), report.size());
    ASSERT_EQ(model.Leds(), frame) << "round " << round;
  }
}

TEST(ReportStreamDecoderTest, CutsReportsAcrossAnyChunking) {
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> report(kReportLength, static_cast<uint8_t>(i));
    sent.push_back(report);
    stream.push_back(kReportLength);
    stream.push_back(0);
    stream.insert(stream.end(), report.begin(), report.end());
  }
  // A zero-length and a 300-byte record pass through as they are, for the model to refuse.
  sent.push_back({});
  stream.insert(stream.end(), {0, 0});
  sent.push_back(std::vector<uint8_t>(300, 0xAB));
  stream.insert(stream.end(), {0x2C, 0x01});
  stream.insert(stream.end(), 300, 0xAB);

  for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{11}, stream.size()}) {
    ReportStreamDecoder decoder;
    std::vector<std::vector<uint8_t>> received;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      const size_t n = std::min(chunk, stream.size() - at);
      for (auto& report : decoder.Feed(stream.data() + at, n)) received.push_back(report);
    }
    EXPECT_EQ(received, sent) << "chunk " << chunk;
    EXPECT_EQ(decoder.Pending(), 0u);
  }

  ReportStreamDecoder partial;
  const uint8_t head[] = {9, 0, 0, 1, 2};
  EXPECT_TRUE(partial.Feed(head, sizeof head).empty());
  EXPECT_EQ(partial.Pending(), sizeof head);
}

}  // namespace
}  // namespace vellumor::board
