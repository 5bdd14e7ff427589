#include "platform/RegularFile.h"

#include <cerrno>

#include "platform/FileSystem.h"

namespace vellumor {

bool MakeFolders(const std::string& path, int mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    if (!MakeFolder(path.substr(0, at), mode) && errno != EEXIST) return false;
  }
  if (IsFolder(path)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace vellumor
