// The BMP reader on hostile files: through the import as the compiler calls it, and for a
// larger region that exercises more of every row.
#include <cstdint>

#include "FuzzInputFile.h"
#include "platform/UserPrompt.h"
#include "render/PictureImport.h"

namespace {

class CountingPrompt : public vellumor::UserPrompt {
 public:
  vellumor::PromptAnswer Ask(const vellumor::PromptRequest&) override {
    ++count;
    return vellumor::PromptAnswer::Ok;
  }
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vellumor::fuzz::WriteInputFile(data, size, "input.bmp");
  CountingPrompt prompt;
  uint8_t screen[21 * 8];
  vellumor::ImportPicture(path, screen, 21, 8, vellumor::PictureSource{"/tmp", &prompt});
  vellumor::PixelImage image;
  vellumor::ReadBmpFile(path, image, vellumor::ImportPrompt{&prompt, "caption"}, vellumor::PictureRegion{300, 300});
  return 0;
}
