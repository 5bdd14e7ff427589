// The animation split, one rule for every way in: an animated GIF or WebP given for a picture slot
// becomes its first frames, one small picture per slot, in that slot and the empty ones after it
// (up to the first slot that holds a picture; see render/PictureAnimation.h). The editor's
// picture list, the control layer's `add` and `message_set` and a `picture` notification all call
// PlaceAnimation, so the same file gives the same slots and the same frames whichever way it came.
#pragma once

#include <string>
#include <vector>

#include "model/MessageRecord.h"
#include "platform/Problem.h"

namespace vellumor {

struct AnimationPlacement {
  std::vector<int> filled;              // the slots that took a frame, in order; empty for a still
                                        // picture or one that could not be read
  std::vector<std::string> framePaths;  // the native paths of the frame files written
  std::string note;   // for the user: "Animation: 4 frames in pictures 2 to 5, ..."; or empty
  Problems problems;  // why the picture could not be read or its frames not written
};

// Splits the picture that `record` holds in `slot` (1..12; a stored path, relative ones taken
// from `programFolder`): when it is an animation, its frames are written into a new folder inside
// `framesFolder` (AnimationFramesFolder() for the program) and their stored paths replace the
// picture in the slots AnimationSlots gives. A still picture, an empty slot or an unreadable
// file leaves the record as it was (the last with its problems).
AnimationPlacement PlaceAnimation(const std::string& programFolder, MessageRecord& record, int slot,
                                  const std::string& framesFolder);

// PlaceAnimation for every slot of `record` in turn (slot 1 first), as the control layer takes a
// whole list of pictures: `filled`, `framePaths` and the notes (one line each) of every
// animation split. Stops at the first picture with a problem, whose record is left as the slots
// before it made it.
AnimationPlacement PlaceAnimations(const std::string& programFolder, MessageRecord& record,
                                   const std::string& framesFolder);

}  // namespace vellumor
