// Opening web addresses taken from the settings file (the help and company web sites).
//
// Only http, https and mailto addresses are opened; anything else (a program path, a file:
// address, an empty text) is not, so a hostile settings file cannot make the program start
// something. A mailto address is opened with its subject, body, cc and bcc fields only: the
// rest of its query (attach=/etc/shadow, a client's own extensions) is dropped. Texts are
// Windows-1252, as LED.ini holds them. Runs on the GUI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vellumor {

// True when the text is an http, https or mailto address that may be opened.
bool IsOpenableWebAddress(std::string_view cp1252Text);

// Opens the address with the desktop's handler when it is openable. True when it was handed
// on; the handler's own success is not known.
bool OpenWebAddress(std::string_view cp1252Text);

// Replaces the desktop's handler (tests); the function receives the address as UTF-8. An empty
// function restores the desktop's handler.
using WebAddressOpener = std::function<void(const std::string& utf8Address)>;
void SetWebAddressOpener(WebAddressOpener opener);

}  // namespace vellumor
