#include "live/LiveFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

namespace vellumor::live {

ReadResult ReadSmallFile(const std::string& path, size_t maxBytes, std::string& text) {
  text.clear();
  UniqueFd fd = OpenRegularFileForReading(path);
  if (!fd.Valid()) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  char buffer[8192];
  for (;;) {
    const auto n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::Failed;
    }
    if (n == 0) return ReadResult::Ok;
    if (text.size() + static_cast<size_t>(n) > maxBytes) return ReadResult::TooLarge;
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  // Every missing folder on the way ($HOME/.local/state may not exist yet).
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (!MakeFolder(folder, 0700) && errno != EEXIST) {
      error = "cannot create the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  const std::string temporary = path + ".new";
  {
    UniqueFd fd = CreateFileForWriting(temporary, 0600);
    if (!fd.Valid()) {
      error = "cannot write " + temporary + ": " + std::strerror(errno);
      return false;
    }
    size_t written = 0;
    while (written < text.size()) {
      const auto n =
          ::write(fd.Get(), text.data() + written, static_cast<unsigned>(text.size() - written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
      }
      written += static_cast<size_t>(n);
    }
    if (!SyncFile(fd.Get())) {
      error = "cannot write " + temporary + " to the disk";
      std::remove(temporary.c_str());
      return false;
    }
  }
#ifdef _WIN32
  std::remove(path.c_str());
#endif
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace vellumor::live
