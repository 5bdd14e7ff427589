#include "store/AnimationPlacement.h"

#include "platform/Paths.h"
#include "render/PictureAnimation.h"

namespace vellumor {

namespace {

// The formats that may hold more than one frame (the names the import reads them by).
bool IsAnimationFile(const std::string& nativePath) {
  const std::string extension = MediaExtension(nativePath, ".bmp");
  return extension == ".gif" || extension == ".webp";
}

}  // namespace

AnimationPlacement PlaceAnimation(const std::string& programFolder, MessageRecord& record, int slot,
                                  const std::string& framesFolder) {
  AnimationPlacement placement;
  if (slot < 1 || slot > kMaxPictures || record.pictures[slot - 1].pictureFile[0] == '\0')
    return placement;
  const std::string native = ResolveMediaPath(programFolder, record.pictures[slot - 1].pictureFile);
  if (framesFolder.empty()) {
    // Without a home there is no cache folder, and frames written to wherever the program
    // happens to run would be nobody's.
    Problem problem;
    problem.text = "Can't write the animation's frames: there is no cache folder (HOME is not set)";
    problem.caption = "Vellumor";
    problem.look = ProblemLook::Picture;
    problem.slot = slot;
    if (IsAnimationFile(native)) placement.problems.push_back(problem);
    return placement;
  }
  AnimationImport result;
  ImportReport report{&placement.problems, "Vellumor", "File: " + native};
  report.slot = slot;
  if (!ImportAnimation(native, framesFolder, result, report) || result.framePaths.empty()) {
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

AnimationPlacement PlaceAnimations(const std::string& programFolder, MessageRecord& record,
                                   const std::string& framesFolder) {
  AnimationPlacement all;
  for (int slot = 1; slot <= kMaxPictures; ++slot) {
    AnimationPlacement one = PlaceAnimation(programFolder, record, slot, framesFolder);
    all.filled.insert(all.filled.end(), one.filled.begin(), one.filled.end());
    all.framePaths.insert(all.framePaths.end(), one.framePaths.begin(), one.framePaths.end());
    if (!one.note.empty()) all.note += (all.note.empty() ? "" : "\n") + one.note;
    if (!one.problems.empty()) {
      all.problems = std::move(one.problems);
      break;
    }
  }
  return all;
}

}  // namespace vellumor
