#include <windows.h>

#include "platform/SingleInstance.h"

namespace vellumor {

SingleInstance::~SingleInstance() {
  if (mutex_ != nullptr) CloseHandle(static_cast<HANDLE>(mutex_));
}

bool SingleInstance::Acquire() {
  if (mutex_ != nullptr) return true;
  HANDLE handle = CreateMutexA(nullptr, TRUE, "Vellumor");
  if (handle == nullptr) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    return false;
  }
  mutex_ = handle;
  return true;
}

std::string SingleInstance::LockPath() { return "Vellumor"; }

}  // namespace vellumor
