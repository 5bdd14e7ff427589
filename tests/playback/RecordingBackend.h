// A HidBackend for playback tests: one board whose handle records every report written, with
// the time of a Clock, and can be made slow (each write advances a VirtualClock) or unplugged.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "device/HidDevice.h"
#include "model/BoardModel.h"
#include "platform/Clock.h"
#include "playback/LedFrame.h"

namespace vellumor::testing {

struct RecordedReport {
  LedReport bytes;
  Clock::TimePoint time;  // when the write began
};

class ReportLog {
 public:
  explicit ReportLog(Clock* clock) : clock_(clock) {}

  // Returns the index of the report.
  size_t Add(const uint8_t* report, size_t length) {
    RecordedReport r{};
    r.bytes = MakeReport(report, length);
    r.time = clock_ != nullptr ? clock_->Now() : Clock::TimePoint{};
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(r);
    return reports_.size() - 1;
  }
  std::vector<RecordedReport> Reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }

  Clock* clock_;
  std::atomic<bool> plugged{true};
  // When set, each write advances slowClock by writeCost(index of the report), as a slow board
  // would. Set before the writes begin.
  VirtualClock* slowClock = nullptr;
  std::function<Clock::Duration(size_t)> writeCost;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedReport> reports_;
};

class RecordingHandle : public HidHandle {
 public:
  explicit RecordingHandle(ReportLog& log) : log_(log) {}
  bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) override {
    vendorId = kStandardBoard.vendorId;
    productId = kStandardBoard.productId;
    version = 1;
    return true;
  }
  bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) override {
    inputLength = static_cast<uint16_t>(kStandardBoard.ReportBytes());
    outputLength = static_cast<uint16_t>(kStandardBoard.ReportBytes());
    return true;
  }
  bool Write(const uint8_t* report, size_t length) override {
    if (!log_.plugged) return false;
    const size_t index = log_.Add(report, length);
    if (log_.slowClock != nullptr && log_.writeCost) log_.slowClock->Advance(log_.writeCost(index));
    return true;
  }
  bool IsAlive() override { return log_.plugged; }

 private:
  ReportLog& log_;
};

class RecordingBackend : public HidBackend {
 public:
  explicit RecordingBackend(ReportLog& log) : log_(log) {}
  std::vector<std::string> Enumerate() override {
    if (!log_.plugged) return {};
    return {"recording0"};
  }
  std::unique_ptr<HidHandle> OpenPath(const std::string&) override {
    if (!log_.plugged) return nullptr;
    return std::make_unique<RecordingHandle>(log_);
  }

 private:
  ReportLog& log_;
};

// A HidDevice over a RecordingBackend, already open.
inline std::unique_ptr<HidDevice> MakeRecordingDevice(ReportLog& log) {
  auto device = std::make_unique<HidDevice>(std::make_unique<RecordingBackend>(log));
  device->Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  return device;
}

// The device report's pixel order turned back: the 21 x 7 display as the board shows it,
// [column 0..20][row 0..6], 1 lit, from the four device reports of one frame.
struct DisplayImage {
  uint8_t lit[21][7];
  bool Dark() const {
    for (const auto& column : lit) {
      for (uint8_t v : column) {
        if (v != 0) return false;
      }
    }
    return true;
  }
  int LitCount() const {
    int n = 0;
    for (const auto& column : lit) {
      for (uint8_t v : column) n += v;
    }
    return n;
  }
};

inline DisplayImage DecodeDeviceFrame(const RecordedReport* four) {
  DisplayImage image{};
  for (int p = 0; p < 4; ++p) {
    const LedReport& r = four[p].bytes;
    const int firstRow = r[2];
    for (int i = 0; i < 6; ++i) {
      const int row = firstRow + i / 3;
      const int group = i % 3;
      for (int k = 0; k < 8; ++k) {
        const int c = 8 * group + k;
        const bool lit = ((r[3 + i] >> (7 - k)) & 1) == 0;
        if (c >= 3 && row <= 6) image.lit[26 - c - 3][6 - row] = lit ? 1 : 0;
      }
    }
  }
  return image;
}

// Every frame in the log (four reports each), decoded.
inline std::vector<DisplayImage> DecodeFrames(const std::vector<RecordedReport>& reports) {
  std::vector<DisplayImage> frames;
  for (size_t i = 0; i + 4 <= reports.size(); i += 4)
    frames.push_back(DecodeDeviceFrame(&reports[i]));
  return frames;
}

}  // namespace vellumor::testing
