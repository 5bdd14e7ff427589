// A fresh temporary program folder per test, removed afterwards. Tests never touch the real
// program folder or the user's files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#ifdef _WIN32
#include <random>
#endif

namespace vellumor::testing {

class TempProgramFolder {
 public:
  TempProgramFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellumor-test-XXXXXX").u8string();
    if (!MakeUnique(pattern)) std::abort();
    path_ = pattern;
    std::filesystem::create_directory(path_ / "Resource");
  }
  ~TempProgramFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempProgramFolder(const TempProgramFolder&) = delete;
  TempProgramFolder& operator=(const TempProgramFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes `bytes` to a file under the folder, creating parent folders.
  std::filesystem::path Write(const std::string& relative, const std::string& bytes) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return file;
  }

  std::string Read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // mkdtemp, which Windows lacks.
  static bool MakeUnique(std::string& pattern) {
#ifdef _WIN32
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
      for (size_t i = pattern.size() - 6; i < pattern.size(); ++i)
        pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
      std::error_code error;
      if (std::filesystem::create_directory(pattern, error)) return true;
    }
    return false;
#else
    return mkdtemp(pattern.data()) != nullptr;
#endif
  }

  std::filesystem::path path_;
};

}  // namespace vellumor::testing
