// Writes each fuzz input to a file in a temporary folder created once per process, since the
// readers under test take file paths. A folder that something else removed meanwhile (a shared
// /tmp gets cleaned) is made anew rather than reported as a crash of the reader.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vellumor::fuzz {

inline std::string MakeFuzzFolder() {
  char pattern[] = "/tmp/vellumor-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) abort();
  return std::string(made);
}

inline std::string WriteInputFile(const uint8_t* data, size_t size, const char* name) {
  static std::string folder = MakeFuzzFolder();
  std::string path = folder + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    folder = MakeFuzzFolder();
    path = folder + "/" + name;
    file = std::fopen(path.c_str(), "wb");
  }
  if (file == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
  std::fclose(file);
  return path;
}

}  // namespace vellumor::fuzz
