// Animated pictures (GIF, WebP) for picture messages: the first frames of an animation, each
// composed as a viewer shows it, written as one small picture file per frame so that each fills
// a picture slot of a message. LED.ini keeps one file per slot, and the board shows one screen
// per slot, so an animation becomes that many slots; the message's speed stays the user's
// choice, and the animation's own frame delay is reported for choosing it.
//
// Who calls this: the editor's picture list when a file is chosen for a slot, and the control
// layer's `picture` command. Both do the same three steps:
//
//   AnimationImport result;
//   if (ImportAnimation(nativePath, framesFolder, result, report)) {       // 1. frames to files
//     const auto filled = AnimationSlots(record, chosenSlot, result.framePaths.size());  // 2.
//     for (size_t i = 0; i < filled.size(); ++i)                           // 3. through the store
//       store.WriteText(row, RecordText::PictureFile, filled[i],
//       StoredFromNativePath(result.framePaths[i]));
//     tell the user DescribeAnimation(result, filled)
//   }
//
// A still picture gives one frame: the caller then stores the chosen file itself, as before.
// Nothing here keeps state between calls; every function may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/MessageRecord.h"
#include "render/PictureImport.h"

namespace vellumor {

// The frames read from an animation, each the kept region of the composed picture.
struct AnimationFrames {
  std::vector<PixelImage> frames;
  std::vector<int32_t> delays;  // milliseconds each frame is shown, as the file gives them
  int32_t frameCount = 0;       // frames the file holds (counted up to kMaxCountedFrames)
};
constexpr int32_t kMaxCountedFrames = 100000;

// Reads the first `maxFrames` frames of a GIF, each composed over the ones before it with its
// disposal method (keep, restore to background, restore to previous) and transparency. Returns
// false, with a problem handed back, when the file is refused; a GIF cut short after its first
// frame keeps the frames it holds. `countFrames` false: frameCount counts only the frames read, and
// nothing after the last one wanted is read.
bool ReadGifFrames(const std::string& nativePath, AnimationFrames& animation,
                   const ImportReport& report, PictureRegion keep, int maxFrames,
                   bool countFrames = true);

// The same for a WebP file, still or animated (libwebp composes the frames).
bool ReadWebpFrames(const std::string& nativePath, AnimationFrames& animation,
                    const ImportReport& report, PictureRegion keep, int maxFrames);

// Any picture file the import reads, chosen by the extension of `nativePath` (as ImportPicture
// chooses): up to `maxFrames` frames of a GIF or WebP, one frame of any other format.
bool ReadPictureFrames(const std::string& nativePath, AnimationFrames& animation,
                       const ImportReport& report, PictureRegion keep, int maxFrames);

// The result of ImportAnimation.
struct AnimationImport {
  std::vector<std::string> framePaths;  // native paths of the frame files written, in order
  std::vector<int32_t> delays;          // milliseconds each frame written is shown
  int32_t frameCount = 0;               // frames in the file, more than framePaths when cut
};

// Reads up to `maxFrames` frames of the picture at `nativePath` and, when it has more than one,
// writes each as a 24-bit BMP of the screen's 21 x 8 pixels into a new folder inside
// `framesFolder` (made when missing): frame01.bmp, frame02.bmp, ... Returns false with a problem
// handed back when the picture cannot be read or the frames cannot be written; true with no frame
// paths for a still picture. Frame folders there older than a week are removed first: a save
// copies the frames into Resource/, so such a folder belongs to no message any more.
bool ImportAnimation(const std::string& nativePath, const std::string& framesFolder,
                     AnimationImport& result, const ImportReport& report,
                     int maxFrames = kMaxPictures);

// The slots (1..12) an animation of `frames` frames fills when chosen for `chosenSlot` of
// `record`: that slot and the empty ones after it, up to the first slot that holds a picture.
std::vector<int> AnimationSlots(const MessageRecord& record, int chosenSlot, size_t frames);

// A short note for the user: "Animation: 4 frames in pictures 2 to 5, 100 ms a frame (the
// message's speed sets how fast they play)", with the frames left out and a range of delays
// when the frames placed differ.
std::string DescribeAnimation(const AnimationImport& result, const std::vector<int>& filled);

// Writes `image` as a bottom-up 24-bit BMP. False when the file cannot be written.
bool WriteBmpFile(const PixelImage& image, const std::string& nativePath);

}  // namespace vellumor
