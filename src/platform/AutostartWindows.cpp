#include <windows.h>

#include <string>

#include "platform/Autostart.h"

namespace vellumor {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"LED Message Board";

std::wstring WideFromUtf8(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

class RunKeyAutostart final : public Autostart {
 public:
  bool Remove() override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return false;
    const bool removed = RegDeleteValueW(key, kValueName) == ERROR_SUCCESS;
    RegCloseKey(key);
    return removed;
  }

  bool Write(const std::string& executablePath) override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return false;
    std::wstring data = WideFromUtf8(executablePath) + L" minimize";
    const bool written =
        RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
  }
};

}  // namespace

std::unique_ptr<Autostart> CreateAutostart() { return std::make_unique<RunKeyAutostart>(); }

}  // namespace vellumor
