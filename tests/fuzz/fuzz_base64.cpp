// Fuzzes the base64 reader that takes the bytes of a network request's media: any text is
// decoded or refused within the size limit, and what it decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t limit = size % 97;
  std::string bytes;
  if (vellumor::DecodeBase64(text, limit, bytes)) {
    if (bytes.size() > limit) std::abort();
    std::string again;
    if (!vellumor::DecodeBase64(vellumor::EncodeBase64(bytes), limit, again) || again != bytes)
      std::abort();
  } else if (!bytes.empty()) {
    std::abort();
  }
  std::string round;
  if (!vellumor::DecodeBase64(vellumor::EncodeBase64(text), size, round) || round != text)
    std::abort();
  return 0;
}
