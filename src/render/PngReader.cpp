// The PNG reader: libpng, expanded to 8-bit red, green, blue and alpha, and only as many rows
// inflated as the kept region needs. An ordinary PNG stops after its first rows; an interlaced
// one (Adam7) spreads its top rows over all seven passes, so it is inflated through its last
// pass up to the last kept row.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "render/PictureImport.h"
#include "render/ReaderSupport.h"

namespace vellumor {

namespace {

// Everything allocated between setjmp and a jump back from libpng lives here, on the heap: a
// jump back runs no destructor of the objects made after the setjmp, and changes none of the
// objects made before it.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error;
  PixelBuffer keptRows;  // the kept rows at the picture's full width, 4 bytes a pixel
  PixelBuffer scratch;   // the row being passed over
  PixelBuffer pixels;    // the kept region as delivered

  ~PngReadState() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  state->error = message != nullptr ? message : "unknown error";
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Chunks whose content never shows on the board: left unread, so that no compressed text or
// profile is inflated.
const png_byte kIgnoredChunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0";

}  // namespace

bool ReadPngFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep) {
  image = PixelImage{};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(nativePath.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    TellPictureError(report, "Can't open file for reading :\n" + nativePath);
    return false;
  }
  const auto state = std::make_unique<PngReadState>();
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), PngError, PngWarning);
  if (state->png != nullptr) state->info = png_create_info_struct(state->png);
  if (state->png == nullptr || state->info == nullptr) {
    TellPictureError(report, "Memory alloc Failed");
    return false;
  }
  png_structp png = state->png;
  png_infop info = state->info;
  if (setjmp(png_jmpbuf(png))) {
    TellPictureError(report, "Not a valid PNG file: " + state->error);
    return false;
  }
  png_init_io(png, file.get());
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, 6);
  png_read_info(png, info);
  const int64_t width = png_get_image_width(png, info);
  const int64_t height = png_get_image_height(png, info);
  if (!CheckPictureSize(width, height, report)) return false;

  png_set_expand(png);  // palette and low bit depths to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != static_cast<size_t>(width) * 4) png_error(png, "unexpected row size");

  const int64_t columns = KeptColumns(width, keep);
  const int64_t rows = KeptRows(height, keep);
  state->keptRows.reset(new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(rows) + 1]);
  state->scratch.reset(new (std::nothrow) uint8_t[rowBytes + 1]);
  state->pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(columns * rows * 3) + 1]);
  if (!state->keptRows || !state->scratch || !state->pixels) {
    TellPictureError(report, "Memory alloc Failed");
    return false;
  }
  // Transparent until a pass writes a pixel: an interlaced pass leaves the others' pixels alone.
  std::memset(state->keptRows.get(), 0, rowBytes * static_cast<size_t>(rows));
  for (int pass = 0; pass < passes; ++pass) {
    // In the last pass nothing below the kept rows counts; earlier passes must be read whole
    // to reach the next one.
    const int64_t last = pass == passes - 1 ? rows : height;
    for (int64_t y = 0; y < last; ++y) {
      uint8_t* row = y < rows ? state->keptRows.get() + rowBytes * static_cast<size_t>(y)
                              : state->scratch.get();
      png_read_row(png, row, nullptr);
    }
  }
  for (int64_t y = 0; y < rows; ++y) {
    RgbaOverWhite(state->keptRows.get() + rowBytes * static_cast<size_t>(y), columns,
                  state->pixels.get() + static_cast<size_t>(y * columns * 3));
  }
  image.pixels = std::move(state->pixels);
  image.width = static_cast<int32_t>(columns);
  image.height = static_cast<int32_t>(rows);
  image.pictureWidth = static_cast<int32_t>(width);
  image.pictureHeight = static_cast<int32_t>(height);
  return true;
}

}  // namespace vellumor
