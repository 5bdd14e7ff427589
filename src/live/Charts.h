// Charts for status boards, drawn as one screen of a board's columns (21 on the standard board) (8
// bytes each, row 0 at the bottom, row 7 dark), the strip CompiledMessage holds.
//
//   bars      up to 21 values (no more than the columns), value i in column i from the left, each a
//   column lit from the
//             bottom up to round(7 x value / max) LEDs (0..7); max is the one given or, when
//             none (0), the largest value; negative values count as 0; with no maximum above
//             0 every column is dark.
//   progress  0..100 %: the first round(columns x percent / 100) columns lit in rows 1..5, the rest
//             a track in row 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumor::live {

constexpr int kChartColumns = 21;
constexpr int kChartRows = 7;
constexpr size_t kMaxBars = 21;

std::vector<uint8_t> DrawBars(const std::vector<double>& values, double max,
                              int columns = kChartColumns);
std::vector<uint8_t> DrawProgress(double percent, int columns = kChartColumns);

}  // namespace vellumor::live
