// ProgramLayout: where this run keeps its settings and media, and where it reads its skin and font.
//
// A folder that holds the executable and its LED.ini, and that the program may write to, is a
// portable program folder: everything lives there, as in a build folder or a copied folder. An
// installed program (its executable under a prefix whose share/vellumor/ holds the shipped
// LED.ini) keeps LED.ini, Resource/ and TempResource/ in a folder of the user's instead:
// $STATE_DIRECTORY when systemd gave the service one, else $XDG_DATA_HOME/vellumor (by default
// ~/.local/share/vellumor). That folder is created on first start, LED.ini copied into it from
// share/vellumor/ and an empty Resource/ made; the skin (UI/) and each font file are read from
// share/vellumor/ unless the user's folder has its own. An executable without LED.ini and without
// a shared folder stays portable too, so the start-up checks name what is missing beside it.
//
// DecideProgramLayout only decides (no file is touched), so it can be tested with any inputs;
// PrepareProgramLayout decides for this process and creates the user's folder. Call it once, at
// start-up, before the store reads LED.ini. No Qt.
#pragma once

#include <string>

namespace vellumor {

struct ProgramLayout {
  std::string programFolder;    // LED.ini, Resource/ and TempResource/ (native, no trailing "/")
  std::string skinBase;         // the folder whose UI/ holds the skin
  std::string fontFile;         // VellumorFont.txt
  std::string unicodeFontFile;  // VellumorUnicodeFont.txt, from the same rule as the LED font
  std::string sharedFolder;     // share/vellumor/ of an installed program; empty when portable
  bool portable = true;
};

// What the decision looks at. Empty strings mean "not set" / "not found".
struct LayoutInputs {
  std::string executableFolder;
  bool executableFolderHasIni = false;    // <executableFolder>/LED.ini exists
  bool executableFolderWritable = false;  // the program may create files in it
  std::string sharedFolder;               // an existing share/vellumor/ holding LED.ini
  std::string stateDirectory;             // $STATE_DIRECTORY (the first entry when several)
  std::string xdgDataHome;                // $XDG_DATA_HOME, used only when absolute
  std::string home;                       // $HOME
  bool userHasSkin = false;               // <user folder>/UI exists
  bool userHasFont = false;               // <user folder>/VellumorFont.txt exists
  bool userHasUnicodeFont = false;        // <user folder>/VellumorUnicodeFont.txt exists
};

// The user's folder for an installed program from the environment part of `in` (state
// directory, else XDG data home, else ~/.local/share): "<base>/vellumor", or the state
// directory itself. Empty when none can be formed (no HOME).
std::string UserProgramFolder(const LayoutInputs& in);

// The layout the rules above give for `in`; touches no file.
ProgramLayout DecideProgramLayout(const LayoutInputs& in);

// share/vellumor/ of this executable when it holds LED.ini: <executable>/../share/vellumor
// first (a relocated prefix), then the data folder the build was configured to install into.
// Empty when neither exists.
std::string FindSharedFolder(const std::string& executableFolder);

// Creates the user's folder of an installed layout: the folder (mode 0700), LED.ini copied from
// the shared folder when the user's folder has none (an existing one is never replaced; the copy
// is renamed into place whole) and Resource/. True when all of them exist afterwards; otherwise
// `error` (may be null) says what failed. Does nothing for a portable layout.
bool SeedProgramFolder(const ProgramLayout& layout, std::string* error);

// Decides for this process (ProgramFolder(), the environment) and, for an installed program,
// creates the user's folder: the folder itself (mode 0700), LED.ini copied from the shared folder
// when the user's folder has none (an existing one is never replaced), and Resource/. A failure
// to create them is written to `error` (may be null) and the layout is returned anyway; the
// start-up checks then report the missing file.
ProgramLayout PrepareProgramLayout(std::string* error = nullptr);

}  // namespace vellumor
