// CompiledMessage and CompileMessage: a stored message turned into a strip of LED columns.
//
// Text is drawn with the LedFont at 6 columns a character, pictures through ImportPicture at one
// screen (the board model's columns) each; LEFT and RIGHT messages (and any direction code
// outside 0..4) begin with one dark screen. Compilation happens once per player start, never
// during playback. A compiled message keeps the board it was compiled for, and its frame is
// that board's.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/BoardModel.h"
#include "model/MessageRecord.h"

namespace vellumor {

class LedFont;
struct Problem;

struct CompiledMessage {
  int32_t type = 0;              // TEXT or BITMAP; 0: nothing to play
  std::vector<uint8_t> columns;  // columnCount columns of kColumnBytes, row 0 at the bottom
  int32_t columnCount = 0;
  int32_t rowCount = 0;                       // kColumnBytes once compiled
  const BoardModel* board = &kStandardBoard;  // the board it plays on; never null
  LedFrame frame;  // the message's own frame (the board's), rewritten every step
  int32_t rollDirection = 0;
  int32_t stepDelay = 0;       // milliseconds per effect step
  int32_t brightnessCode = 0;  // its low byte goes into every report
  int32_t ray = 0;             // non-zero: every step flashes
  // The width of one screen: the board's columns, or a sign of boards side by side. A wider
  // screen is drawn into `sign` (screenColumns display columns of kColumnBytes, row 0 at the
  // bottom) instead of `frame`.
  int32_t screenColumns = kStandardBoard.columns;
  std::vector<uint8_t> sign;
};

// What picture import needs besides the path: the folder relative media paths start from, the
// list its problems are handed back in (may be null), and the caption of the box a window shows
// for them (the program's full path); when the caption is empty, the program folder joined with
// "Vellumor" stands for it.
struct PictureSource {
  PictureSource() = default;
  PictureSource(std::string folder, std::vector<Problem>* list, std::string boxCaption = {})
      : programFolder(std::move(folder)), problems(list), caption(std::move(boxCaption)) {}

  std::string programFolder;
  std::vector<Problem>* problems = nullptr;
  std::string caption;
  // Which message row (1..8) and picture slot (1..12) the picture belongs to, named in the
  // import's messages; 0 when not known. CompileMessage sets the slot.
  int32_t messageRow = 0;
  int32_t pictureSlot = 0;
  // When it turns true, CompileMessage imports no further picture (the message is then left
  // unfinished, for a caller that no longer needs it). May be null.
  const std::atomic<bool>* cancelled = nullptr;
};

// Fills `compiled` from `record`: TEXT and BITMAP records compile, anything else leaves it
// cleared. The caller decides which rows to compile (an empty text or a BITMAP without usable
// pictures is not compiled). `rollSpeeds` is the store's eight-entry table. `board` must outlive
// the compiled message. `screenColumns` is the width of the screen it plays on: 0 or the
// board's columns for one board, or a multiple of them for a sign of boards side by side, which
// the lead-in and every picture take.
void CompileMessage(CompiledMessage& compiled, const MessageRecord& record, const LedFont& font,
                    const int32_t rollSpeeds[kRollSpeedSteps], const PictureSource& pictures,
                    const BoardModel& board = kStandardBoard, int32_t screenColumns = 0);

// Text in UTF-8, for the ways in that speak it (the control socket, MQTT, vellumorctl), as LED
// columns: 6 columns of 8 bytes a character (row 0 at the bottom), each glyph from
// LedFont::GlyphForCodePoint, so a character Windows-1252 has looks exactly as in a stored
// message, others come from the Unicode font, a character in neither font shows as the
// replacement box and a malformed byte sequence as U+FFFD: never as nothing. At most
// `maxCharacters` characters are compiled.
std::vector<uint8_t> CompileUtf8Text(std::string_view utf8, const LedFont& font,
                                     size_t maxCharacters = 1024);

// A TEXT message whose text is `utf8` instead of the record's content: the record gives the
// direction, speed, brightness and flash as CompileMessage takes them.
void CompileUtf8Message(CompiledMessage& compiled, const MessageRecord& record,
                        std::string_view utf8, const LedFont& font,
                        const int32_t rollSpeeds[kRollSpeedSteps], size_t maxCharacters = 1024,
                        const BoardModel& board = kStandardBoard, int32_t screenColumns = 0);

// The steps a still screen is held: as many as it takes to scroll one board's screen past.
inline int StableSteps(const BoardModel& board) { return board.columns; }

// The code points of UTF-8 text; each malformed sequence (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a value beyond U+10FFFF) gives one U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);

}  // namespace vellumor
