// Feeds one fuzz input to a picture reader twice: through the import as the message compiler
// calls it, and through the reader alone for a larger region that exercises more of every row.
// The problems the readers hand back are gathered and dropped.
#pragma once

#include <cstdint>

#include "FuzzInputFile.h"
#include "render/PictureImport.h"

namespace vellumor::fuzz {

// `read` is ReadBmpFile or ReadJpegFile; `name` the input file's name, whose extension picks the
// reader inside the import.
template <typename Reader>
int FuzzPictureInput(const uint8_t* data, size_t size, const char* name, Reader read) {
  const std::string path = WriteInputFile(data, size, name);
  Problems problems;
  uint8_t screen[21 * 8];
  ImportPicture(path, screen, 21, 8, PictureSource{"/tmp", &problems});
  PixelImage image;
  read(path, image, ImportReport{&problems, "caption"}, PictureRegion{300, 300});
  return 0;
}

}  // namespace vellumor::fuzz
