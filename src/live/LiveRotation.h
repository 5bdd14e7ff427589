// LiveRotation: the apps of an AppRegistry, compiled for the player at the moment they are due.
//
// It is the player's InterludeSource. A text app's fields are expanded then (live/Fields.h);
// the clock shows kClockSeconds screens standing still, one a second, each the time of its
// second (the colon dark on odd seconds when it blinks); a chart shows its label scrolling in
// (LEFT) and then the chart standing still for kChartSeconds; the date is a text ("Sat 02 Jan
// 2027") with the app's effect. Pictures are compiled from their stored paths.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "live/AppRegistry.h"
#include "live/DigitFont.h"
#include "live/WallClock.h"
#include "model/BoardModel.h"
#include "playback/Interlude.h"
#include "render/LedFont.h"

namespace vellumor::live {

constexpr int kClockSeconds = 5;
constexpr int kChartSeconds = 3;
// One standing screen is 21 steps of this many milliseconds: about a second.
constexpr int32_t kStandingStepMs = 48;

class LiveRotation final : public InterludeSource {
 public:
  // Every reference outlives the rotation; `font` and `digits` are loaded before it is used.
  // `programFolder` is where relative picture paths start; the screens are drawn for `board`
  // (the player's).
  LiveRotation(AppRegistry& apps, WallClock& clock, const LedFont& font, const DigitFont& digits,
               std::string programFolder, const BoardModel& board = kStandardBoard);

  // The store's speed table and the reports' brightness code, updated as they change.
  void SetRollSpeeds(const std::array<int32_t, kRollSpeedSteps>& speeds);
  void SetBrightnessCode(int32_t code) { brightness_ = code; }

  bool Any() override { return apps_.Any(); }
  void DueAfter(int row, int lastRow, uint64_t pass, std::vector<Interlude>& out) override;

  // What the app shows now, compiled (also for tests and the preview of a set).
  void Compose(const App& app, std::vector<Interlude>& out);

 private:
  MessageRecord RecordFor(const App& app, int type, int direction) const;
  void AddText(const App& app, const std::string& utf8, int direction, std::vector<Interlude>& out);
  void AddStanding(const App& app, const std::vector<std::vector<uint8_t>>& screens,
                   std::vector<Interlude>& out);

  AppRegistry& apps_;
  WallClock& clock_;
  const LedFont& font_;
  const DigitFont& digits_;
  const std::string programFolder_;
  const BoardModel& board_;
  std::array<std::atomic<int32_t>, kRollSpeedSteps> speeds_{};
  std::atomic<int32_t> brightness_{0};
};

}  // namespace vellumor::live
