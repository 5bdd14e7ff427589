// The message records shared by the store, the compiler and the player.
//
// A record is a plain, fixed-size struct, copied whole: the store hands the player a copy of its
// eight records when playback starts, and the settings file's keys map onto its fields. Every
// character field holds 8-bit Windows-1252 text and is always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vellumor {

// Stored in MessageRecord::type. The codes are the record's and the settings' integers and stay
// convertible to int; the scope keeps their short names apart from any system header's.
namespace MessageType {
enum Code : int32_t {
  NONE = 0,    // empty slot
  TEXT = 1,    // a line of text drawn with the LED font
  BITMAP = 2,  // up to twelve pictures, one screen each
};
}  // namespace MessageType

// Stored in MessageRecord::rollDirection, which may hold any other code too.
namespace RollDirection {
enum Code : int32_t {
  UP = 0,
  DOWN = 1,
  LEFT = 2,
  RIGHT = 3,
  STABLE = 4,
};
}  // namespace RollDirection

constexpr int kMaxMessages = 8;     // message rows 1..8
constexpr int kMaxPictures = 12;    // picture slots 1..12 of a BITMAP message
constexpr int kRollSpeedSteps = 8;  // roll speed steps 1..8, the store's speed table
constexpr int kContentSize = 257;   // content field: at most 255 characters are ever stored
constexpr int kMaxContentLength = 255;
constexpr int kPathSize = 260;  // path fields: at most 259 characters
constexpr int kMaxPathLength = 259;

struct PictureEntry {
  char pictureFile[kPathSize];  // BMP, JPEG, PNG, GIF or WebP path; empty for none
  char voiceFile[kPathSize];    // WAV played when this picture comes up; empty for none
  int32_t pictureIndex;  // 1-based place among the usable pictures, set by each save; 0: skipped
};

// One message slot. A record is zero-filled whenever it is created or vacated, so the part that
// does not belong to its type reads as empty strings and zeros.
struct MessageRecord {
  int32_t type;                // MessageType, fixed at creation
  int32_t brightness;          // brightness level while editing; the brightness code after a Send
  int32_t rollSpeed;           // milliseconds per roll step, one of the store's rollSpeeds
  int32_t rollDirection;       // RollDirection
  int32_t ray;                 // flash: 1 on, 0 off
  char content[kContentSize];  // TEXT: the text shown; BITMAP: the message's name

  // TEXT only
  char voiceFile[kPathSize];  // WAV played when the text comes up; empty for none

  // BITMAP only
  int32_t pictureCount;                 // usable pictures found by the last save
  PictureEntry pictures[kMaxPictures];  // slots 1..12 in the editor's order
};

// Copies text into a fixed character field, cut to `limit` bytes and at a NUL byte, and
// NUL-terminates it. `field` holds at least limit + 1 bytes.
inline void CopyField(char* field, size_t limit, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const size_t n = text.size() < limit ? text.size() : limit;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A fingerprint of what the user wrote into `count` records (types, texts and paths; 64-bit
// FNV-1a), to tell whether the messages changed: a warning about a file is shown once for the
// same messages.
inline uint64_t RecordsFingerprint(const MessageRecord* records, int count) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      hash ^= static_cast<unsigned char>(bytes[i]);
      hash *= 1099511628211ull;
    }
    hash ^= 0xFF;  // a separator no text holds, so "ab" + "c" differs from "a" + "bc"
    hash *= 1099511628211ull;
  };
  auto text = [&mix](const char* field, size_t size) {
    size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    mix(field, length);
  };
  mix(reinterpret_cast<const char*>(&count), sizeof count);
  for (int i = 0; i < count; ++i) {
    const MessageRecord& record = records[i];
    mix(reinterpret_cast<const char*>(&record.type), sizeof record.type);
    text(record.content, sizeof record.content);
    text(record.voiceFile, sizeof record.voiceFile);
    for (const PictureEntry& picture : record.pictures) {
      text(picture.pictureFile, sizeof picture.pictureFile);
      text(picture.voiceFile, sizeof picture.voiceFile);
    }
  }
  return hash;
}

}  // namespace vellumor
