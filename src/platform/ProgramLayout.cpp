#include "platform/ProgramLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#ifndef VELLUMOR_INSTALL_DATADIR
#define VELLUMOR_INSTALL_DATADIR ""
#endif

namespace vellumor {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Copies `from` to `to` through a temporary file renamed into place, so a start-up cut short
// never leaves a half-copied LED.ini for the next start to read.
bool CopyFileWhole(const std::string& from, const std::string& to) {
  UniqueFd in(OpenRegularFileForReading(from));
  if (!in.Valid()) return false;
  const std::string temporary = to + ".seed";
  UniqueFd out(CreateFileForWriting(temporary, 0644));
  if (!out.Valid()) return false;
  bool ok = true;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(in.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out.Get(), buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  in.Reset();
  if (!SyncFile(out.Get())) ok = false;
  if (!out.Close()) ok = false;
  if (ok && rename(temporary.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

std::string ParentFolder(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

}  // namespace

std::string UserProgramFolder(const LayoutInputs& in) {
  if (!in.stateDirectory.empty() && in.stateDirectory.front() == '/') return in.stateDirectory;
  // A relative XDG_DATA_HOME is ignored, as every XDG-aware program ignores it.
  if (!in.xdgDataHome.empty() && in.xdgDataHome.front() == '/') {
    return JoinPath(in.xdgDataHome, "vellumor");
  }
  if (in.home.empty() || in.home.front() != '/') return {};
  return JoinPath(JoinPath(in.home, ".local/share"), "vellumor");
}

ProgramLayout DecideProgramLayout(const LayoutInputs& in) {
  ProgramLayout layout;
  const bool installed =
      !in.sharedFolder.empty() && !(in.executableFolderHasIni && in.executableFolderWritable);
  const std::string user = installed ? UserProgramFolder(in) : std::string();
  if (!installed || user.empty()) {
    layout.programFolder = in.executableFolder;
    layout.skinBase = in.executableFolder;
    layout.fontFile = JoinPath(in.executableFolder, "VellumorFont.txt");
    layout.unicodeFontFile = JoinPath(in.executableFolder, "VellumorUnicodeFont.txt");
    layout.portable = true;
    return layout;
  }
  layout.portable = false;
  layout.programFolder = user;
  layout.sharedFolder = in.sharedFolder;
  layout.skinBase = in.userHasSkin ? user : in.sharedFolder;
  layout.fontFile = JoinPath(in.userHasFont ? user : in.sharedFolder, "VellumorFont.txt");
  layout.unicodeFontFile =
      JoinPath(in.userHasUnicodeFont ? user : in.sharedFolder, "VellumorUnicodeFont.txt");
  return layout;
}

std::string FindSharedFolder(const std::string& executableFolder) {
  if (!executableFolder.empty()) {
    std::string relocated = JoinPath(ParentFolder(executableFolder), "share/vellumor");
    if (Exists(JoinPath(relocated, "LED.ini"))) return relocated;
  }
  const std::string configured = VELLUMOR_INSTALL_DATADIR;
  if (!configured.empty()) {
    std::string folder = JoinPath(configured, "vellumor");
    if (Exists(JoinPath(folder, "LED.ini"))) return folder;
  }
  return {};
}

ProgramLayout PrepareProgramLayout(std::string* error) {
  LayoutInputs in;
  in.executableFolder = ProgramFolder();
  in.executableFolderHasIni = Exists(JoinPath(in.executableFolder, "LED.ini"));
  in.executableFolderWritable =
      !in.executableFolder.empty() && access(in.executableFolder.c_str(), W_OK) == 0;
  in.sharedFolder = FindSharedFolder(in.executableFolder);
  std::string state = Environment("STATE_DIRECTORY");
  if (const size_t colon = state.find(':'); colon != std::string::npos) state.resize(colon);
  in.stateDirectory = state;
  in.xdgDataHome = Environment("XDG_DATA_HOME");
  in.home = Environment("HOME");
  const std::string user = UserProgramFolder(in);
  if (!user.empty()) {
    in.userHasSkin = IsFolder(JoinPath(user, "UI"));
    in.userHasFont = Exists(JoinPath(user, "VellumorFont.txt"));
    in.userHasUnicodeFont = Exists(JoinPath(user, "VellumorUnicodeFont.txt"));
  }
  ProgramLayout layout = DecideProgramLayout(in);
  SeedProgramFolder(layout, error);
  return layout;
}

bool SeedProgramFolder(const ProgramLayout& layout, std::string* error) {
  if (layout.portable) return true;
  std::string problem;
  if (!MakeFolders(layout.programFolder, 0700)) {
    problem = "cannot create " + layout.programFolder + ": " + std::strerror(errno);
  } else {
    const std::string ini = JoinPath(layout.programFolder, "LED.ini");
    if (!Exists(ini) && !CopyFileWhole(JoinPath(layout.sharedFolder, "LED.ini"), ini)) {
      problem = "cannot copy the default LED.ini into " + layout.programFolder;
    }
    const std::string resource = JoinPath(layout.programFolder, "Resource");
    if (!MakeFolders(resource, 0755) && problem.empty()) {
      problem = "cannot create " + resource + ": " + std::strerror(errno);
    }
  }
  if (error != nullptr) *error = problem;
  return problem.empty();
}

}  // namespace vellumor
