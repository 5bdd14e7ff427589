// Interludes: what the rotation plays between the stored messages (live apps), asked for at
// each message boundary.
//
// The player asks its InterludeSource on its own thread after each row of the messages it plays,
// and once a pass when it plays none; the source answers with what is due there, compiled at
// that moment (so a clock shows the time it is, and an app that expired is not played). The
// source must answer at once: no waiting for a lock held across slow work, no file reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/MessageRecord.h"
#include "render/CompiledMessage.h"

namespace vellumor {

struct Interlude {
  std::string name;  // the app's name, shown as what plays
  CompiledMessage compiled;
  MessageRecord record{};  // the picture searches read its picture indexes
};

class InterludeSource {
 public:
  virtual ~InterludeSource() = default;
  // True when something may be due at all (the player sleeps without waking while false).
  virtual bool Any() = 0;
  // Appends to `out` what plays after row `row` (1-based; 0 when no message plays) of pass
  // `pass` (0 for the first of a player thread); `lastRow` is the number of rows played.
  virtual void DueAfter(int row, int lastRow, uint64_t pass, std::vector<Interlude>& out) = 0;
};

}  // namespace vellumor
