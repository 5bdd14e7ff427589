// Setting and clearing an environment variable in a test, on POSIX and on Windows.
#pragma once

#include <cstdlib>
#include <string>

namespace vellumor::testing {

// Sets `name` to `value`, or removes it when `value` is null.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

}  // namespace vellumor::testing
