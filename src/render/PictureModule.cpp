// The picture module's one export: the table of the readers linked into it.
#include "render/PictureModule.h"

namespace {

const vellumor::PictureReaderTable kReaders = {
    vellumor::kPictureModuleAbi, vellumor::ReadJpegFile, vellumor::ReadPngFile,
    vellumor::ReadGifFile,       vellumor::ReadWebpFile, vellumor::ReadGifFrames,
    vellumor::ReadWebpFrames,
};

}  // namespace

int vellumor_picture_module_abi() { return vellumor::kPictureModuleAbi; }

const vellumor::PictureReaderTable* vellumor_picture_readers() { return &kReaders; }
