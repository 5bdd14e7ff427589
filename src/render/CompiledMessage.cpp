#include "render/CompiledMessage.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "render/LedFont.h"
#include "render/PictureImport.h"

namespace vellumor {

namespace {

// The longest text compiled: the content field never yields more, terminator or not.
constexpr size_t kMaxCompiledText = 256;

// A scrolling message begins with one dark screen.
int32_t LeadInColumns(int32_t rollDirection, int32_t screenColumns) {
  return (rollDirection < 0 || (rollDirection > 1 && rollDirection != RollDirection::STABLE))
             ? screenColumns
             : 0;
}

// A screen is at least one board wide, and no wider than a sign anyone builds; 0 is the board.
int32_t ScreenWidth(const BoardModel& board, int32_t screenColumns) {
  constexpr int32_t kWidestSign = 64;
  if (screenColumns == 0) return board.columns;
  return std::clamp(screenColumns, board.columns, board.columns * kWidestSign);
}

// STABLE holds each screen for StableSteps steps, so the delay per step is chosen to show a
// screen for about 1000 / (position + 1) ms whatever the speeds in the table are.
int32_t StepDelay(const MessageRecord& record, const int32_t rollSpeeds[kRollSpeedSteps],
                  const BoardModel& board) {
  if (record.rollDirection != RollDirection::STABLE) return record.rollSpeed;
  for (int i = 0; i < kRollSpeedSteps; ++i) {
    if (rollSpeeds[i] == record.rollSpeed) return (1000 / (i + 1)) / StableSteps(board);
  }
  return 0;
}

void SetCommonFields(CompiledMessage& compiled, const MessageRecord& record,
                     const int32_t rollSpeeds[kRollSpeedSteps], int32_t columnCount,
                     const BoardModel& board) {
  compiled.board = &board;
  compiled.frame = LedFrame(board);
  compiled.columns.assign(static_cast<size_t>(columnCount) * kColumnBytes, 0);
  compiled.columnCount = columnCount;
  compiled.rowCount = kColumnBytes;
  compiled.rollDirection = record.rollDirection;
  compiled.stepDelay = StepDelay(record, rollSpeeds, board);
  compiled.brightnessCode = record.brightness;
  compiled.ray = record.ray;
  compiled.type = record.type;
}

void SetScreen(CompiledMessage& compiled, int32_t screenColumns) {
  compiled.screenColumns = screenColumns;
  if (screenColumns != compiled.board->columns)
    compiled.sign.assign(static_cast<size_t>(screenColumns) * kColumnBytes, 0);
}

}  // namespace

std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8Char(utf8, i);
    out.push_back(c.valid ? c.value : U'\uFFFD');
    i += c.length;
  }
  return out;
}

std::vector<uint8_t> CompileUtf8Text(std::string_view utf8, const LedFont& font,
                                     size_t maxCharacters) {
  std::u32string text = DecodeUtf8(utf8);
  if (text.size() > maxCharacters) text.resize(maxCharacters);
  std::vector<uint8_t> columns(text.size() * LedFont::kGlyphBytes);
  for (size_t k = 0; k < text.size(); ++k) {
    std::memcpy(columns.data() + k * LedFont::kGlyphBytes, font.GlyphForCodePoint(text[k]),
                LedFont::kGlyphBytes);
  }
  return columns;
}

void CompileUtf8Message(CompiledMessage& compiled, const MessageRecord& record,
                        std::string_view utf8, const LedFont& font,
                        const int32_t rollSpeeds[kRollSpeedSteps], size_t maxCharacters,
                        const BoardModel& board, int32_t screenColumns) {
  compiled = CompiledMessage{};
  const int32_t screen = ScreenWidth(board, screenColumns);
  const int32_t leadIn = LeadInColumns(record.rollDirection, screen);
  const std::vector<uint8_t> text = CompileUtf8Text(utf8, font, maxCharacters);
  SetCommonFields(compiled, record, rollSpeeds,
                  leadIn + static_cast<int32_t>(text.size() / kColumnBytes), board);
  SetScreen(compiled, screen);
  compiled.type = MessageType::TEXT;
  std::copy(text.begin(), text.end(),
            compiled.columns.begin() + static_cast<ptrdiff_t>(leadIn) * kColumnBytes);
}

void CompileMessage(CompiledMessage& compiled, const MessageRecord& record, const LedFont& font,
                    const int32_t rollSpeeds[kRollSpeedSteps], const PictureSource& pictures,
                    const BoardModel& board, int32_t screenColumns) {
  compiled = CompiledMessage{};
  const int32_t screen = ScreenWidth(board, screenColumns);
  const int32_t leadIn = LeadInColumns(record.rollDirection, screen);

  if (record.type == MessageType::TEXT) {
    const size_t length = strnlen(record.content, kMaxCompiledText);
    SetCommonFields(compiled, record, rollSpeeds,
                    leadIn + static_cast<int32_t>(LedFont::kGlyphColumns * length), board);
    SetScreen(compiled, screen);
    for (size_t k = 0; k < length; ++k) {
      const uint8_t* glyph = font.Glyph(static_cast<unsigned char>(record.content[k]));
      std::memcpy(compiled.columns.data() +
                      (static_cast<size_t>(leadIn) + LedFont::kGlyphColumns * k) * kColumnBytes,
                  glyph, LedFont::kGlyphBytes);
    }
  } else if (record.type == MessageType::BITMAP) {
    // A picture count outside 1..12 cannot size a strip of screens; such a record is refused.
    if (record.pictureCount < 1 || record.pictureCount > kMaxPictures) return;
    SetCommonFields(compiled, record, rollSpeeds, leadIn + screen * record.pictureCount, board);
    SetScreen(compiled, screen);
    PictureSource source = pictures;
    for (int slot = 0; slot < kMaxPictures; ++slot) {
      const PictureEntry& entry = record.pictures[slot];
      const int32_t s = entry.pictureIndex;
      if (s < 1 || s > record.pictureCount) continue;
      if (pictures.cancelled != nullptr && pictures.cancelled->load()) return;
      const size_t firstColumn =
          static_cast<size_t>(leadIn) + static_cast<size_t>(screen) * (s - 1);
      const size_t pathLength = strnlen(entry.pictureFile, kPathSize);
      source.pictureSlot = slot + 1;
      ImportPicture(std::string(entry.pictureFile, pathLength),
                    compiled.columns.data() + firstColumn * kColumnBytes, screen, kColumnBytes,
                    source);
    }
  }
}

}  // namespace vellumor
