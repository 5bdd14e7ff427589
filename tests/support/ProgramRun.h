// The folders one run of the real program gets in an end-to-end test: a temporary root holding
// a copy of the built program folder, a HOME and an XDG_RUNTIME_DIR (mode 0700, as the control
// socket's folder wants its parent), all removed afterwards. The window program's tests and the
// headless program's share it, and the LED.ini change that makes the shipped messages quick.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vellumor::testing {

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun() { Remove(); }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Makes the root (`/tmp/<prefix>-XXXXXX`, its links resolved: the program reports its folder
  // that way), copies `built` into <root>/Vellumor and makes <root>/home and <root>/runtime.
  // False, with Error() saying why, when any of it fails.
  bool Make(const std::string& prefix, const std::filesystem::path& built) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return Fail("no temporary folder " + pattern);
    std::error_code error;
    root_ = fs::canonical(pattern, error);
    if (error) return Fail(pattern + ": " + error.message());
    if (!fs::exists(built / "Vellumor"))
      return Fail("build the program folder first: " + built.string());
    fs::copy(built, Program(), fs::copy_options::recursive, error);
    if (error) return Fail("copying " + built.string() + ": " + error.message());
    fs::create_directories(Home(), error);
    if (!error) fs::create_directories(Runtime(), error);
    if (!error) fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return Fail(error.message());
    return true;
  }

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Program() const { return root_ / "Vellumor"; }  // the copied folder
  std::filesystem::path Home() const { return root_ / "home"; }
  std::filesystem::path Runtime() const { return root_ / "runtime"; }  // its XDG_RUNTIME_DIR
  // Where the program makes its control socket with that XDG_RUNTIME_DIR.
  std::filesystem::path ControlSocket() const { return Runtime() / "vellumor" / "control.sock"; }
  const std::string& Error() const { return error_; }

  // Removes the root and all in it; Make may be called again afterwards.
  void Remove() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    root_.clear();
  }
  // Leaves the root where it is (a failed test's folder kept for a look).
  void Keep() { root_.clear(); }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  std::filesystem::path root_;
  std::string error_;
};

// The shipped LED.ini with its messages at 20 and 30 ms a step (speeds are looked up in the
// table, so the table changes with them), so that a whole round takes seconds. Each setting the
// change expects but `ini` lacks is added to `missing`.
inline std::string WithFastSpeeds(std::string ini, std::vector<std::string>& missing) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"RollSpeed6=300", "RollSpeed6=30"},
           {"RollSpeed7=200", "RollSpeed7=20"},
           {"MessageRollSpeed1=200", "MessageRollSpeed1=20"},
           {"MessageRollSpeed2=300", "MessageRollSpeed2=30"}}) {
    const size_t at = ini.find(from);
    if (at == std::string::npos) {
      missing.push_back(from);
      continue;
    }
    ini.replace(at, from.size(), to);
  }
  return ini;
}

}  // namespace vellumor::testing
