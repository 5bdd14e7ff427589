// The marker file that a save keeps in its staging folder TempResource, so that a folder left by
// a run that ended in the middle of a save can be recovered at the next start: its files are
// committed when LED.ini already names them and discarded when it does not.
//
// The marker ".vellumor-staging" holds one line:
//   "staging"                 from the creation of the folder, while the copies are made;
//   "pending <fingerprint>"   just before the new LED.ini replaces the old one: LED.ini names the
//                             staged files exactly when its bytes have this fingerprint, which
//                             closes the moment between the rename and the next line;
//   "committed-by-settings"   once the new LED.ini is in place.
// It is replaced atomically, so it always holds one whole state. The commit never moves it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

enum class StagingState { Missing, Staging, Pending, CommittedBySettings };

constexpr const char* kStagingMarkerName = ".vellumor-staging";

// Writes the marker into `stagingFolder`; `fingerprint` is used by Pending only. False when it
// cannot be written.
bool WriteStagingMarker(const std::string& stagingFolder, StagingState state,
                        uint64_t fingerprint = 0);

// The state the marker in `stagingFolder` records (Missing when there is none or it is damaged),
// with the fingerprint of a Pending marker.
StagingState ReadStagingMarker(const std::string& stagingFolder, uint64_t* fingerprint = nullptr);

// The fingerprint of a settings file's bytes (64-bit FNV-1a).
uint64_t SettingsFingerprint(std::string_view bytes);

// Removes the marker (and a temporary left by an interrupted marker write). True when none is left.
bool RemoveStagingMarker(const std::string& stagingFolder);

// True for the marker's file name and that of its temporary, which the commit leaves alone.
bool IsStagingMarkerName(const std::string& name);

}  // namespace vellumor
