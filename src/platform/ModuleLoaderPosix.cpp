#include <dlfcn.h>

#include "platform/ModuleLoader.h"

namespace vellumor {

std::vector<std::string> ModuleCandidates(const std::string& executableFolder,
                                          const std::string& fileName) {
  if (executableFolder.empty()) return {};
  const std::string folder =
      executableFolder.back() == '/' ? executableFolder : executableFolder + '/';
  return {folder + fileName, folder + "../lib/vellumor/" + fileName};
}

bool LoadModule(const std::vector<std::string>& candidates, const ModuleSymbols& symbols,
                const std::function<bool(void* create)>& use, std::string* errors) {
  std::string reasons;
  auto note = [&reasons](const std::string& reason) {
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
  };
  for (const std::string& path : candidates) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = ::dlerror();
      note(error ? error : path);
      continue;
    }
    auto abi = reinterpret_cast<int (*)()>(::dlsym(module, symbols.abiSymbol));
    void* create = ::dlsym(module, symbols.createSymbol);
    if (abi == nullptr || create == nullptr || abi() != symbols.abi) {
      note(path + ": not this program's " + symbols.kind + " module");
      ::dlclose(module);
      continue;
    }
    if (use(create)) return true;
    note(path + ": the " + std::string(symbols.kind) + " module did not start");
  }
  if (errors) *errors = reasons;
  return false;
}

}  // namespace vellumor
