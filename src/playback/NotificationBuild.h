// Building a notification: what it shows, compiled as the player will show it.
//
// The control layer maps a request onto NotificationContent (the media in it checked already:
// the pictures' files are there and may be read) and the queue's options onto the Notification;
// BuildNotification compiles the text with the LED font, or the pictures as a picture message
// would show them, with the roll speed table the messages use. Every way in that sends a
// notification gets the same result for the same content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/BoardModel.h"
#include "model/MessageRecord.h"
#include "playback/Notification.h"

namespace vellumor {

class LedFont;

struct NotificationContent {
  std::string text;                   // UTF-8; shown when there are no pictures
  std::vector<std::string> pictures;  // 1..12 paths in stored form (absolute or "Resource\...")
  int direction = RollDirection::LEFT;
  int speed = 7;  // step 1..8 of the roll speed table
  bool flash = false;
  int32_t brightness = 1;       // the code sent to the board
  size_t maxTextLength = 1024;  // characters compiled at most
};

// Fills `n`'s compiled message, summary and (for pictures) record from `content`, the pictures
// read relative to `programFolder`, compiled for `board`. Returns "" when it has something to
// show, or why not in words: the first problem a picture's reading gave, or "nothing to show".
std::string BuildNotification(Notification& n, const NotificationContent& content,
                              const LedFont& font,
                              const std::array<int32_t, kRollSpeedSteps>& rollSpeeds,
                              const std::string& programFolder,
                              const BoardModel& board = kStandardBoard);

}  // namespace vellumor
