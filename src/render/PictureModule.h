// The picture module (vellumor-pictures.so): the readers that need a picture library (JPEG, PNG,
// GIF, WebP) and those libraries, loaded by the programs the first time such a picture is read
// (LazyPictureReaders.cpp), so that a start maps none of them. The module hands back one table
// of the readers; the programs' ReadJpegFile and the others call through it.
#pragma once

#include <string>

#include "render/PictureAnimation.h"
#include "render/PictureImport.h"

namespace vellumor {

inline constexpr char kPictureModuleName[] = "vellumor-pictures.so";
inline constexpr char kPictureModuleSymbol[] = "vellumor_picture_readers";
inline constexpr char kPictureModuleAbiSymbol[] = "vellumor_picture_module_abi";
// Raised whenever the table or a reader's signature changes, so that a module of another build
// is refused instead of called wrongly.
inline constexpr int kPictureModuleAbi = 1;

struct PictureReaderTable {
  int abi;
  bool (*readJpeg)(const std::string&, PixelImage&, const ImportReport&, PictureRegion);
  bool (*readPng)(const std::string&, PixelImage&, const ImportReport&, PictureRegion);
  bool (*readGif)(const std::string&, PixelImage&, const ImportReport&, PictureRegion);
  bool (*readWebp)(const std::string&, PixelImage&, const ImportReport&, PictureRegion);
  bool (*readGifFrames)(const std::string&, AnimationFrames&, const ImportReport&, PictureRegion,
                        int, bool);
  bool (*readWebpFrames)(const std::string&, AnimationFrames&, const ImportReport&, PictureRegion,
                         int);
};

}  // namespace vellumor

// The module's exports: its ABI (kPictureModuleAbi) and its table.
extern "C" __attribute__((visibility("default"))) int vellumor_picture_module_abi();
extern "C" __attribute__((visibility("default"))) const vellumor::PictureReaderTable*
vellumor_picture_readers();
