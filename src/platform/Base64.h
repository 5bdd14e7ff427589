// Base64 (RFC 4648, the standard alphabet with "=" padding), the form in which a network way in
// sends the bytes of a picture or a sound inside a JSON request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumor {

// Decodes `text` into `bytes`. Line breaks and spaces are skipped (a mail program's or a shell's
// wrapping); anything else outside the alphabet, padding anywhere but at the end, a length that
// is not a whole number of groups, or more than `maxBytes` decoded bytes is refused (false,
// `bytes` emptied). Never reads past `text` and never allocates more than `maxBytes`.
bool DecodeBase64(std::string_view text, size_t maxBytes, std::string& bytes);

// The standard form with padding, for tests and for clients written in C++.
std::string EncodeBase64(std::string_view bytes);

}  // namespace vellumor
