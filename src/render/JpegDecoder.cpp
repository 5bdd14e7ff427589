#include "render/JpegDecoder.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vellumor {

namespace {

// A progressive picture is held whole as coefficients before its first row comes out; beyond
// this the library refuses it (it has no backing store) instead of exhausting memory.
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;
// A legitimate progressive picture has about ten scans; a hostile one can have thousands, each
// a pass over the whole picture.
constexpr int kMaxScans = 500;

constexpr int kTooManyScans = 1000;
const char* const kAddonMessages[] = {"Too many scans in this picture (more than %d)", nullptr};

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf recovery;
  const ImportReport* report;
};

void ShowFatalError(const ImportReport* report, const char* text) {
  if (report == nullptr) return;
  ImportReport fatal = *report;
  fatal.caption = "JPEG Fatal Error";
  TellPictureError(fatal, text, ProblemLook::PictureFatal);
}

void TellCantOpen(const ImportReport* report, const char* nativePath) {
  if (report == nullptr) return;
  TellPictureError(*report, std::string("JPEG :\nCan't open ") + nativePath + "\n");
}

void TellOutOfMemory(const ImportReport* report) {
  if (report == nullptr) return;
  TellPictureError(*report, "JpegFile :\nOut of memory", ProblemLook::PictureMemory);
}

void MonitorScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = kTooManyScans;
    cinfo->err->msg_parm.i[0] = kMaxScans;
    (*cinfo->err->error_exit)(cinfo);
  }
}

// Ink to light: a CMYK pixel's red is what cyan and black leave of full intensity. Adobe's
// writers store every ink inverted (0 full ink) and mark the file with their APP14 segment;
// libjpeg turns YCCK into that same CMYK.
void CmykToRgb(const JSAMPLE* in, JDIMENSION count, bool inverted, unsigned char* out) {
  for (JDIMENSION x = 0; x < count; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<unsigned char>((c * k + 127) / 255);
    out[1] = static_cast<unsigned char>((m * k + 127) / 255);
    out[2] = static_cast<unsigned char>((y * k + 127) / 255);
  }
}

}  // namespace

void JpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  ShowFatalError(manager->report, text);
  std::longjmp(manager->recovery, 1);
}

// Everything alive between setjmp and a jump back to it is plain data: JpegErrorExit leaves
// libjpeg's frames by longjmp, which runs no destructors.
int DecodeJpeg(const char* nativePath, unsigned char** pixels, int32_t* width, int32_t* height,
               const ImportReport* report, PictureRegion keep) {
  *pixels = nullptr;
  *width = 0;
  *height = 0;
  std::FILE* file = std::fopen(nativePath, "rb");
  if (file == nullptr) {
    TellCantOpen(report, nativePath);
    return 0;
  }

  jpeg_decompress_struct cinfo;
  JpegErrorManager jerr;
  jpeg_progress_mgr progress;
  unsigned char* volatile buffer = nullptr;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&progress, 0, sizeof progress);
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = JpegErrorExit;
  jerr.pub.addon_message_table = kAddonMessages;
  jerr.pub.first_addon_message = kTooManyScans;
  jerr.pub.last_addon_message = kTooManyScans;
  jerr.report = report;
  if (setjmp(jerr.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    delete[] buffer;
    return 0;
  }

  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  progress.progress_monitor = MonitorScans;
  cinfo.progress = &progress;
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
    cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);

  const JDIMENSION keptRows = keep.rows <= 0
                                  ? 0
                                  : (cinfo.output_height < static_cast<JDIMENSION>(keep.rows)
                                         ? cinfo.output_height
                                         : static_cast<JDIMENSION>(keep.rows));
  JDIMENSION keptColumns = cinfo.output_width;
  if (keep.columns <= 0) {
    keptColumns = 0;
  } else if (static_cast<JDIMENSION>(keep.columns) < cinfo.output_width) {
    keptColumns = static_cast<JDIMENSION>(keep.columns);
    // The library widens the crop to its block boundaries and decodes those blocks as a full
    // decode would, so the kept columns come out unchanged.
    JDIMENSION xOffset = 0;
    JDIMENSION cropWidth = keptColumns;
    jpeg_crop_scanline(&cinfo, &xOffset, &cropWidth);
  }
  const unsigned long long bytes = 3ULL * keptColumns * keptRows;
  if (bytes > static_cast<unsigned long long>(INT32_MAX) ||
      (buffer = new (std::nothrow) unsigned char[bytes == 0 ? 1 : static_cast<size_t>(bytes)]) ==
          nullptr) {
    TellOutOfMemory(report);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return 0;
  }
  std::memset(buffer, 0xFF, static_cast<size_t>(bytes));

  const int components = cinfo.out_color_components;
  JSAMPARRAY row =
      (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                 cinfo.output_width * static_cast<JDIMENSION>(components), 1);
  while (cinfo.output_scanline < keptRows) {
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
    unsigned char* out = buffer + 3ULL * keptColumns * (cinfo.output_scanline - 1);
    if (components == 3) {
      std::memcpy(out, row[0], 3ULL * keptColumns);
    } else if (components == 1) {
      for (JDIMENSION x = 0; x < keptColumns; ++x)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[0][x];
    } else if (components == 4 && cinfo.out_color_space == JCS_CMYK) {
      CmykToRgb(row[0], keptColumns, cinfo.saw_Adobe_marker != 0, out);
    }
  }
  if (cinfo.output_scanline < cinfo.output_height) {
    // The rest of the picture does not count; leave it unread.
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  *pixels = buffer;
  *width = static_cast<int32_t>(keptColumns);
  *height = static_cast<int32_t>(keptRows);
  return 1;
}

bool ReadJpegFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                  PictureRegion keep) {
  image = PixelImage{};
  unsigned char* decoded = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  if (!DecodeJpeg(nativePath.c_str(), &decoded, &width, &height, &report, keep)) return false;
  image.pixels.reset(decoded);
  image.width = width;
  image.height = height;
  return true;
}

}  // namespace vellumor
