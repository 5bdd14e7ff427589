// The field expansion on hostile app and notification texts.
#include <cstdint>
#include <string_view>

#include "live/Fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vellumor::live::FieldValues values{vellumor::live::MakeCivil(2027, 1, 2, 12, 34, 56), 98765};
  const std::string out = vellumor::live::ExpandFields(text, values);
  if (out.size() > vellumor::live::kMaxExpandedBytes) __builtin_trap();
  vellumor::live::HasFields(text);
  return 0;
}
