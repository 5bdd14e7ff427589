// What happens after a picture file is chosen for a slot of the picture list: an animated GIF or
// WebP becomes its first frames, one per slot, in the chosen slot and the empty ones after it
// (PlaceAnimation in store/AnimationPlacement.h, the rule the control layer shares); the user is
// told how many and the animation's frame delay.
#pragma once

#include <QString>
#include <string>

namespace vellumor {

class MessageStore;
class SkinEditWindow;
class UserPrompt;

// Places the animation stored in `slot` of message `row`, writing its frames into a new folder
// under `framesFolder`, and returns the note for the user; empty for a still picture or a file
// that cannot be read (then `prompt` was told why).
QString PlaceAnimation(MessageStore& store, int row, int slot, UserPrompt* prompt,
                       const std::string& framesFolder);

// The same for the picture field `edit` that has just been given a file: frames go to the
// user's cache folder (AnimationFramesFolder), and the note shows as the field's tool tip, at once
// and on hovering. Messages about a file that cannot be read go to `prompt` (may be null).
void PlaceChosenAnimation(SkinEditWindow& edit, UserPrompt* prompt);

}  // namespace vellumor
