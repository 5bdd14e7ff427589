// The marker file that a save keeps in its staging folder TempResource, so that a folder left by
// a run that ended in the middle of a save can be recovered at the next start: its files are
// committed when LED.ini already names them and discarded when it does not.
//
// The marker ".vellumor-staging" holds one line: "staging" from the creation of the folder,
// "committed-by-settings" once LED.ini naming the staged copies has replaced the old file. It is
// replaced atomically, so it always holds one whole state. The commit never moves it.
#pragma once

#include <string>

namespace vellumor {

enum class StagingState { Missing, Staging, CommittedBySettings };

constexpr const char* kStagingMarkerName = ".vellumor-staging";

// Writes the marker into `stagingFolder`; false when it cannot be written.
bool WriteStagingMarker(const std::string& stagingFolder, StagingState state);

// The state the marker in `stagingFolder` records; Missing when there is none or it is unreadable.
StagingState ReadStagingMarker(const std::string& stagingFolder);

// Removes the marker (and a temporary left by an interrupted marker write). True when none is left.
bool RemoveStagingMarker(const std::string& stagingFolder);

// True for the marker's file name and that of its temporary, which the commit leaves alone.
bool IsStagingMarkerName(const std::string& name);

}  // namespace vellumor
