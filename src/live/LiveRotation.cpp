#include "live/LiveRotation.h"

#include <cstring>

#include "live/Charts.h"
#include "live/Fields.h"

namespace vellumor::live {

LiveRotation::LiveRotation(AppRegistry& apps, WallClock& clock, const LedFont& font,
                           const DigitFont& digits, std::string programFolder,
                           const BoardModel& board)
    : apps_(apps),
      clock_(clock),
      font_(font),
      digits_(digits),
      programFolder_(std::move(programFolder)),
      board_(board) {
  // The settings' default table until the store's is set.
  const int32_t defaults[kRollSpeedSteps] = {100, 80, 60, 50, 40, 30, 20, 10};
  for (int i = 0; i < kRollSpeedSteps; ++i) speeds_[i] = defaults[i];
}

void LiveRotation::SetRollSpeeds(const std::array<int32_t, kRollSpeedSteps>& speeds) {
  for (int i = 0; i < kRollSpeedSteps; ++i) speeds_[i] = speeds[i];
}

void LiveRotation::DueAfter(int row, int lastRow, uint64_t pass, std::vector<Interlude>& out) {
  for (const App& app : apps_.DueAfter(row, lastRow, pass)) Compose(app, out);
}

MessageRecord LiveRotation::RecordFor(const App& app, int type, int direction) const {
  MessageRecord record{};
  record.type = type;
  record.rollDirection = direction;
  record.rollSpeed = speeds_[app.speed - 1];
  record.ray = app.flash ? 1 : 0;
  record.brightness = brightness_;
  return record;
}

void LiveRotation::AddText(const App& app, const std::string& utf8, int direction,
                           std::vector<Interlude>& out) {
  if (utf8.empty()) return;
  Interlude item;
  item.name = app.name;
  item.record = RecordFor(app, MessageType::TEXT, direction);
  int32_t speeds[kRollSpeedSteps];
  for (int i = 0; i < kRollSpeedSteps; ++i) speeds[i] = speeds_[i];
  CompileUtf8Message(item.compiled, item.record, utf8, font_, speeds, kMaxExpandedBytes, board_);
  if (item.compiled.type != 0) out.push_back(std::move(item));
}

void LiveRotation::AddStanding(const App& app, const std::vector<std::vector<uint8_t>>& screens,
                               std::vector<Interlude>& out) {
  // Pictures stand still one screen at a time: the strip of a BITMAP.
  Interlude item;
  item.name = app.name;
  item.record = RecordFor(app, MessageType::BITMAP, RollDirection::STABLE);
  CompiledMessage& c = item.compiled;
  c.type = MessageType::BITMAP;
  c.board = &board_;
  c.frame = LedFrame(board_);
  c.rowCount = kColumnBytes;
  c.rollDirection = RollDirection::STABLE;
  c.stepDelay = kStandingStepMs;
  c.brightnessCode = brightness_;
  c.ray = 0;
  for (const auto& screen : screens)
    c.columns.insert(c.columns.end(), screen.begin(), screen.end());
  c.columnCount = static_cast<int32_t>(c.columns.size() / kColumnBytes);
  if (c.columnCount > 0) out.push_back(std::move(item));
}

void LiveRotation::Compose(const App& app, std::vector<Interlude>& out) {
  const CivilTime now = clock_.LocalNow();
  switch (app.kind) {
    case AppKind::Text: {
      const FieldValues values{now, clock_.UptimeSeconds()};
      AddText(app, ExpandFields(app.text, values), app.direction, out);
      break;
    }
    case AppKind::Date:
      AddText(app, ExpandFields("{time:%a %d %b %Y}", FieldValues{now, 0}), app.direction, out);
      break;
    case AppKind::Clock: {
      std::vector<std::vector<uint8_t>> screens;
      const int64_t start = CivilSeconds(now);
      for (int k = 0; k < kClockSeconds; ++k) {
        const CivilTime t = CivilFromSeconds(start + k);
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
        const bool dark = app.blink && t.second % 2 == 1;
        screens.push_back(digits_.RenderScreen(text, dark ? ':' : '\0', board_.columns));
      }
      AddStanding(app, screens, out);
      break;
    }
    case AppKind::Bars:
    case AppKind::Progress: {
      if (!app.label.empty()) AddText(app, app.label, RollDirection::LEFT, out);
      const std::vector<uint8_t> chart = app.kind == AppKind::Bars
                                             ? DrawBars(app.values, app.max, board_.columns)
                                             : DrawProgress(app.percent, board_.columns);
      AddStanding(app, std::vector<std::vector<uint8_t>>(kChartSeconds, chart), out);
      break;
    }
    case AppKind::Pictures: {
      Interlude item;
      item.name = app.name;
      item.record = RecordFor(app, MessageType::BITMAP, app.direction);
      item.record.pictureCount = static_cast<int32_t>(app.pictures.size());
      for (size_t i = 0; i < app.pictures.size() && i < kMaxPictures; ++i) {
        const std::string& p = app.pictures[i];
        std::memcpy(item.record.pictures[i].pictureFile, p.data(),
                    std::min(p.size(), sizeof item.record.pictures[i].pictureFile - 1));
        item.record.pictures[i].pictureIndex = static_cast<int32_t>(i + 1);
      }
      int32_t speeds[kRollSpeedSteps];
      for (int i = 0; i < kRollSpeedSteps; ++i) speeds[i] = speeds_[i];
      CompileMessage(item.compiled, item.record, font_, speeds,
                     PictureSource(programFolder_, nullptr), board_);
      if (item.compiled.type != 0) out.push_back(std::move(item));
      break;
    }
  }
}

}  // namespace vellumor::live
