// The programs' JPEG, PNG, GIF and WebP readers: the first picture of those formats loads the
// picture module (PictureModule.h) from the program folder, or from ../lib/vellumor/ beside an
// installed executable, and every read goes through its table. Without the module each such
// picture is refused with a message saying why, as a damaged file is, and the import and the
// save carry on with the other pictures.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ModuleLoader.h"
#include "platform/Paths.h"
#include "render/PictureModule.h"

namespace vellumor {

namespace {

struct LoadedReaders {
  const PictureReaderTable* table = nullptr;
  std::string error;  // why there is no table
};

LoadedReaders Load() {
  LoadedReaders loaded;
  const std::vector<std::string> candidates = ModuleCandidates(ProgramFolder(), kPictureModuleName);
  if (candidates.empty()) {
    loaded.error = "the program folder is unknown";
    return loaded;
  }
  const ModuleSymbols symbols{kPictureModuleAbiSymbol, kPictureModuleAbi, kPictureModuleSymbol,
                              "picture"};
  LoadModule(
      candidates, symbols,
      [&loaded](void* readers) {
        const PictureReaderTable* table =
            reinterpret_cast<const PictureReaderTable* (*)()>(readers)();
        if (table == nullptr || table->abi != kPictureModuleAbi) return false;
        loaded.table = table;
        return true;
      },
      &loaded.error);
  return loaded;
}

const LoadedReaders& Readers() {
  static std::once_flag once;
  static LoadedReaders loaded;
  std::call_once(once, [] { loaded = Load(); });
  return loaded;
}

// The table, or nullptr after telling the user that `format` pictures cannot be read.
const PictureReaderTable* Table(const char* format, const ImportReport& report) {
  const LoadedReaders& loaded = Readers();
  if (loaded.table == nullptr) {
    TellPictureError(report, std::string("Vellumor cannot read ") + format +
                                 " pictures: its picture reader is missing or damaged (" +
                                 loaded.error + "). Reinstall Vellumor.");
  }
  return loaded.table;
}

}  // namespace

bool ReadJpegFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                  PictureRegion keep) {
  image = PixelImage{};
  const PictureReaderTable* table = Table("JPEG", report);
  return table != nullptr && table->readJpeg(nativePath, image, report, keep);
}

bool ReadPngFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep) {
  image = PixelImage{};
  const PictureReaderTable* table = Table("PNG", report);
  return table != nullptr && table->readPng(nativePath, image, report, keep);
}

bool ReadGifFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep) {
  image = PixelImage{};
  const PictureReaderTable* table = Table("GIF", report);
  return table != nullptr && table->readGif(nativePath, image, report, keep);
}

bool ReadWebpFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                  PictureRegion keep) {
  image = PixelImage{};
  const PictureReaderTable* table = Table("WebP", report);
  return table != nullptr && table->readWebp(nativePath, image, report, keep);
}

bool ReadGifFrames(const std::string& nativePath, AnimationFrames& animation,
                   const ImportReport& report, PictureRegion keep, int maxFrames,
                   bool countFrames) {
  animation = AnimationFrames{};
  const PictureReaderTable* table = Table("GIF", report);
  return table != nullptr &&
         table->readGifFrames(nativePath, animation, report, keep, maxFrames, countFrames);
}

bool ReadWebpFrames(const std::string& nativePath, AnimationFrames& animation,
                    const ImportReport& report, PictureRegion keep, int maxFrames) {
  animation = AnimationFrames{};
  const PictureReaderTable* table = Table("WebP", report);
  return table != nullptr && table->readWebpFrames(nativePath, animation, report, keep, maxFrames);
}

}  // namespace vellumor
