// Fuzzes the settings file: the input becomes LED.ini of a temporary program folder, a store
// loads it, and the parsed file is rewritten and read back, which must keep every key it set.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/IniFile.h"
#include "store/MessageStore.h"

namespace {

std::string& FolderPath() {
  static std::string path;
  return path;
}

void RemoveProgramFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FolderPath(), ignored);
}

// One program folder per process, reused by every input and removed when the process exits.
const std::string& ProgramFolder() {
  if (FolderPath().empty()) {
    char pattern[] = "/tmp/vellumor-fuzz-settings-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    FolderPath() = pattern;
    std::atexit(RemoveProgramFolder);
  }
  return FolderPath();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(ProgramFolder() + "/LED.ini", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  vellumor::MessageStore store(ProgramFolder(), nullptr);
  if (store.Count() < 0 || store.Count() > vellumor::kMaxMessages) std::abort();
  for (int row = 1; row <= store.Count(); ++row) {
    const int type = store.GetType(row);
    if (type != vellumor::MessageType::TEXT && type != vellumor::MessageType::BITMAP) std::abort();
    if (store.GetRay(row) != 0 && store.GetRay(row) != 1) std::abort();
  }

  vellumor::IniFile ini;
  ini.Parse(bytes);
  // Serialising an unchanged file gives back its bytes (a UTF-16 file comes back converted).
  if (ini.Form() != vellumor::IniFile::SourceForm::Utf16 && ini.Serialize() != bytes) std::abort();
  // A section name the writer can express: printable, without brackets or line breaks.
  std::string section;
  for (char c : bytes.substr(0, size % 17)) {
    if (c > ' ' && c < 127 && c != '[' && c != ']' && c != ';' && c != '#') section += c;
  }
  ini.Set("MessageInformation", "MessageTotalNumber", "3");
  ini.Set(section, "Key", bytes.substr(0, 300));
  vellumor::IniFile again;
  again.Parse(ini.Serialize());
  if (again.Get("MessageInformation", "MessageTotalNumber") != "3") std::abort();
  if (again.Get(section, "Key") != ini.Get(section, "Key")) std::abort();
  return 0;
}
