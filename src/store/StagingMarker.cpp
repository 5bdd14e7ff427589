#include "store/StagingMarker.h"

#include "platform/Paths.h"
#include "store/FileSystem.h"

namespace vellumor {

namespace {

constexpr const char* kStagingLine = "staging\n";
constexpr const char* kCommittedLine = "committed-by-settings\n";

}  // namespace

bool WriteStagingMarker(const std::string& stagingFolder, StagingState state) {
  const char* line = state == StagingState::CommittedBySettings ? kCommittedLine : kStagingLine;
  return WriteFileAtomically(JoinPath(stagingFolder, kStagingMarkerName), line);
}

StagingState ReadStagingMarker(const std::string& stagingFolder) {
  std::string bytes;
  if (!ReadWholeFile(JoinPath(stagingFolder, kStagingMarkerName), bytes)) return StagingState::Missing;
  if (bytes == kCommittedLine) return StagingState::CommittedBySettings;
  if (bytes == kStagingLine) return StagingState::Staging;
  return StagingState::Missing;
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
