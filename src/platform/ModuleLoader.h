#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vellumor {

// Where a module of the program is looked for, in order: beside the executable, then in the
// installed layout (bin/../lib/vellumor/). Empty when the program folder is not known.
std::vector<std::string> ModuleCandidates(const std::string& executableFolder,
                                          const std::string& fileName);

// How a module says it is this program's: an ABI function returning `abi` and a create function.
struct ModuleSymbols {
  const char* abiSymbol;
  int abi;
  const char* createSymbol;
  const char* kind;  // "HTTP", "MQTT": named in the errors
};

// Opens the candidates in order and hands the create function of each one that is this program's
// module to `use`, until `use` returns true. A module once used is never unloaded: its threads and
// the libraries it brought stay valid to the end. Returns false when none was taken; `errors` then
// says why, one reason a candidate ("" when there was no candidate).
bool LoadModule(const std::vector<std::string>& candidates, const ModuleSymbols& symbols,
                const std::function<bool(void* create)>& use, std::string* errors);

}  // namespace vellumor
