#include "render/PictureImport.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Paths.h"
#include "render/ReaderSupport.h"

namespace vellumor {

std::string PictureMessageText(const ImportReport& report, const std::string& text) {
  return report.place.empty() ? text : text + "\n" + report.place;
}

void TellPictureError(const ImportReport& report, const std::string& text, ProblemLook look) {
  if (report.problems == nullptr) return;
  Problem problem;
  problem.text = PictureMessageText(report, text);
  problem.row = report.row;
  problem.slot = report.slot;
  problem.caption = report.caption;
  problem.look = look;
  report.problems->push_back(std::move(problem));
}

bool CheckPictureSize(int64_t width, int64_t height, const ImportReport& report) {
  if (width >= 0 && height >= 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
      width * height <= kMaxPicturePixels) {
    return true;
  }
  TellPictureError(report, "Picture too large: " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels (at most " +
                               std::to_string(kMaxPictureSide) + " a side and " +
                               std::to_string(kMaxPicturePixels / 1000000) + " million in all)");
  return false;
}

namespace {

// "Message 3, picture 5: /home/ann/smile.bmp", or the path alone when the row is not known.
std::string PlaceOf(const PictureSource& source, const std::string& path) {
  if (source.messageRow <= 0) return "File: " + path;
  std::string place = "Message " + std::to_string(source.messageRow);
  if (source.pictureSlot > 0) place += ", picture " + std::to_string(source.pictureSlot);
  return place + ": " + path;
}

}  // namespace

const char* const kPictureExtensions[6] = {".bmp", ".jpg", ".jpeg", ".png", ".gif", ".webp"};

bool ReadPictureFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                     PictureRegion keep) {
  image = PixelImage{};
  const std::string extension = MediaExtension(nativePath, ".bmp");
  if (extension == ".bmp") return ReadBmpFile(nativePath, image, report, keep);
  if (extension == ".jpg" || extension == ".jpeg")
    return ReadJpegFile(nativePath, image, report, keep);
  if (extension == ".png") return ReadPngFile(nativePath, image, report, keep);
  if (extension == ".gif") return ReadGifFile(nativePath, image, report, keep);
  if (extension == ".webp") return ReadWebpFile(nativePath, image, report, keep);
  TellPictureError(report, "Unsupported picture format");
  return false;
}

void ImportPicture(const std::string& storedPath, uint8_t* destination, int columns, int rowBytes,
                   const PictureSource& source) {
  if (destination == nullptr || columns <= 0 || rowBytes <= 0) return;
  const std::string folder = source.programFolder.empty() ? ProgramFolder() : source.programFolder;
  const std::string path = ResolveMediaPath(folder, storedPath);
  ImportReport report;
  report.problems = source.problems;
  report.row = source.messageRow;
  report.slot = source.pictureSlot;
  report.caption = source.caption.empty() ? JoinPath(folder, "Vellumor") : source.caption;
  report.place = PlaceOf(source, path);
  const PictureRegion keep{columns, std::min(rowBytes, 8)};

  PixelImage image;
  if (!ReadPictureFile(path, image, report, keep)) return;

  const int columnsUsed = std::min(columns, image.width);
  const int rowsUsed = std::min({rowBytes, 8, image.height});
  std::memset(destination, 0, static_cast<size_t>(columns) * static_cast<size_t>(rowBytes));
  for (int y = 0; y < rowsUsed; ++y) {
    // The picture's top row is the board's top row (6); an eighth row goes to row 7, unseen.
    const int ledRow = y <= 6 ? 6 - y : y;
    if (ledRow >= rowBytes) continue;
    const uint8_t* pixel = image.Row(y);
    for (int x = 0; x < columnsUsed; ++x, pixel += 3) {
      if (IsDarkPixel(pixel)) destination[x * rowBytes + ledRow] = 1;
    }
  }
}

}  // namespace vellumor
