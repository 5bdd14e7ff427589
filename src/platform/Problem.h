// Problem: what went wrong, as a value. The readers, the compilation of the messages and the
// store's Load and Save hand their problems back to their caller instead of showing them; the
// shell that called decides how they reach a person (a box in the window, a line in the log, a
// reply to a client).
//
// Texts are Windows-1252, in the user's words, exactly as the window shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Mutex.h"

namespace vellumor {

// How a problem looks when a window shows it: which icon its box has and which window owns it.
enum class ProblemLook {
  Plain,          // no icon, no owner window (the save's and the store's messages)
  Picture,        // the warning icon, owned by the main window (a picture that can not be read)
  PictureFatal,   // the stop icon, owned by the active window (the JPEG decoder gave up)
  PictureMemory,  // the stop icon, owned by the main window (out of memory while decoding)
};

struct Problem {
  std::string text;
  std::string file;  // the file it is about (stored form), empty when the text names it
  int row = 0;       // the message row, 1..8; 0 for none
  int slot = 0;      // the picture slot, 1..12; 0 for none
  std::string caption;
  ProblemLook look = ProblemLook::Plain;
};
using Problems = std::vector<Problem>;

// Where a part hands the problems of an operation that runs on its own (an apply run's save, a
// player start's compilation): the shell gives one, and decides how they reach a person. Called
// on the operation's thread with no lock held; it must not wait for anyone.
using ProblemReport = std::function<void(const Problems& problems)>;

// The first problem's text, or "" when there is none.
inline std::string FirstProblemText(const Problems& problems) {
  return problems.empty() ? std::string() : problems.front().text;
}

// The problems already reported for one state of the messages. When the messages change (a new
// fingerprint), everything is forgotten and may be reported again. Thread-safe.
class ShownWarnings {
 public:
  // True the first time `text` is offered for this fingerprint; false for a repeat.
  bool FirstShowing(uint64_t messagesFingerprint, const std::string& text) EXCLUDES(lock_);

  // `problems` without a text repeated within them or already reported for this fingerprint.
  Problems Unreported(uint64_t messagesFingerprint, const Problems& problems) EXCLUDES(lock_);

 private:
  Mutex lock_;
  uint64_t fingerprint_ GUARDED_BY(lock_) = 0;
  std::set<std::string> shown_ GUARDED_BY(lock_);
};

}  // namespace vellumor
