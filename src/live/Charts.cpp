#include "live/Charts.h"

#include <algorithm>
#include <cmath>

namespace vellumor::live {

std::vector<uint8_t> DrawBars(const std::vector<double>& values, double max, int columns) {
  columns = std::max(columns, 0);
  std::vector<uint8_t> out(static_cast<size_t>(columns) * 8, 0);
  const size_t count = std::min({values.size(), kMaxBars, static_cast<size_t>(columns)});
  double top = max;
  if (!(top > 0)) {
    top = 0;
    for (size_t i = 0; i < count; ++i)
      if (std::isfinite(values[i])) top = std::max(top, values[i]);
  }
  if (!(top > 0) || !std::isfinite(top)) return out;
  for (size_t i = 0; i < count; ++i) {
    const double v = std::isfinite(values[i]) ? std::max(0.0, values[i]) : 0.0;
    const int height = static_cast<int>(std::min(7.0, std::floor(v * kChartRows / top + 0.5)));
    for (int r = 0; r < height; ++r) out[i * 8 + static_cast<size_t>(r)] = 1;
  }
  return out;
}

std::vector<uint8_t> DrawProgress(double percent, int columns) {
  columns = std::max(columns, 0);
  std::vector<uint8_t> out(static_cast<size_t>(columns) * 8, 0);
  const double p = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
  const int filled = static_cast<int>(std::floor(p * columns / 100 + 0.5));
  for (int x = 0; x < columns; ++x) {
    if (x < filled) {
      for (int r = 1; r <= 5; ++r) out[static_cast<size_t>(x) * 8 + r] = 1;
    } else {
      out[static_cast<size_t>(x) * 8 + 3] = 1;
    }
  }
  return out;
}

}  // namespace vellumor::live
