#include "net/FramePng.h"

#include <zlib.h>

#include <cstdint>

namespace vellumor {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kPalette[6] = {0x28, 0x08, 0x08,   // dark LED
                                       0xFF, 0x30, 0x20};  // lit LED

void PutBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char type[4], const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  PutBigEndian(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool IsValidFrame(const FrameRows& rows, const BoardModel& board) {
  if (rows.empty() || rows.size() != static_cast<size_t>(board.rows)) return false;
  const size_t width = rows.front().size();
  const size_t boardWidth = static_cast<size_t>(board.columns);
  const size_t widest = boardWidth * static_cast<size_t>(SignPlaces(board, kMaxSignBoards));
  if (width == 0 || width % boardWidth != 0 || width > widest) return false;
  for (const std::string& row : rows) {
    if (row.size() != width) return false;
    for (char c : row) {
      if (c != '#' && c != '.') return false;
    }
  }
  return true;
}

std::string EncodeFramePng(const FrameRows& rows, const BoardModel& board) {
  if (!IsValidFrame(rows, board)) return "";

  // Each scan line: filter type 0 (none), then one palette index per pixel.
  std::string raw;
  const size_t width = rows.front().size();
  raw.reserve(rows.size() * (width + 1));
  for (const std::string& row : rows) {
    raw += '\0';
    for (char c : row) raw += c == '#' ? '\1' : '\0';
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return "";
  }
  packed.resize(packedSize);

  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(rows.size()));
  header += '\x08';  // bit depth
  header += '\x03';  // colour type: palette
  header += '\0';    // compression
  header += '\0';    // filter method
  header += '\0';    // no interlace

  std::string png(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "PLTE", std::string(reinterpret_cast<const char*>(kPalette), sizeof kPalette));
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return png;
}

}  // namespace vellumor
