#include "store/StagingMarker.h"

#include <cinttypes>
#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace vellumor {

namespace {

constexpr std::string_view kStagingLine = "staging\n";
constexpr std::string_view kPendingPrefix = "pending ";
constexpr std::string_view kCommittedLine = "committed-by-settings\n";

}  // namespace

bool WriteStagingMarker(const std::string& stagingFolder, StagingState state,
                        uint64_t fingerprint) {
  std::string line;
  switch (state) {
    case StagingState::CommittedBySettings:
      line = kCommittedLine;
      break;
    case StagingState::Pending: {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016" PRIx64, fingerprint);
      line = std::string(kPendingPrefix) + hex + "\n";
      break;
    }
    default:
      line = kStagingLine;
      break;
  }
  return WriteFileAtomically(JoinPath(stagingFolder, kStagingMarkerName), line);
}

StagingState ReadStagingMarker(const std::string& stagingFolder, uint64_t* fingerprint) {
  std::string bytes;
  if (!ReadWholeFile(JoinPath(stagingFolder, kStagingMarkerName), bytes))
    return StagingState::Missing;
  if (bytes == kCommittedLine) return StagingState::CommittedBySettings;
  if (bytes == kStagingLine) return StagingState::Staging;
  if (bytes.size() == kPendingPrefix.size() + 17 &&
      bytes.compare(0, kPendingPrefix.size(), kPendingPrefix) == 0 && bytes.back() == '\n') {
    uint64_t value = 0;
    for (size_t i = kPendingPrefix.size(); i + 1 < bytes.size(); ++i) {
      const char c = bytes[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (digit < 0) return StagingState::Missing;
      value = value << 4 | static_cast<uint64_t>(digit);
    }
    if (fingerprint != nullptr) *fingerprint = value;
    return StagingState::Pending;
  }
  return StagingState::Missing;
}

uint64_t SettingsFingerprint(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

bool RemoveStagingMarker(const std::string& stagingFolder) {
  const std::string marker = JoinPath(stagingFolder, kStagingMarkerName);
  RemoveFile(marker + ".new");
  RemoveFile(marker);
  std::string ignored;
  return !ReadWholeFile(marker, ignored) && !IsFolder(marker);
}

bool IsStagingMarkerName(const std::string& name) {
  return name == kStagingMarkerName || name == std::string(kStagingMarkerName) + ".new";
}

}  // namespace vellumor
