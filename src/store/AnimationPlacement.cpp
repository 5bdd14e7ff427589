#include "store/AnimationPlacement.h"

#include "platform/Paths.h"
#include "render/PictureAnimation.h"

namespace vellumor {

AnimationPlacement PlaceAnimation(const std::string& programFolder, MessageRecord& record,
                                  int slot, const std::string& framesFolder) {
  AnimationPlacement placement;
  if (slot < 1 || slot > kMaxPictures || record.pictures[slot - 1].pictureFile[0] == '\0')
    return placement;
  const std::string native = ResolveMediaPath(programFolder, record.pictures[slot - 1].pictureFile);
  AnimationImport result;
  if (!ImportAnimation(native, framesFolder, result,
                       ImportReport{&placement.problems, "Vellumor", "File: " + native}) ||
      result.framePaths.empty()) {
    return placement;
  }
  placement.filled = AnimationSlots(record, slot, result.framePaths.size());
  for (size_t i = 0; i < placement.filled.size(); ++i) {
    CopyField(record.pictures[placement.filled[i] - 1].pictureFile, kMaxPathLength,
              StoredFromNativePath(result.framePaths[i]));
  }
  placement.framePaths = result.framePaths;
  placement.note = DescribeAnimation(result, placement.filled);
  return placement;
}

}  // namespace vellumor
