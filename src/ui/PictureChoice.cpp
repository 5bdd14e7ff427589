#include "ui/PictureChoice.h"

#include <QToolTip>

#include "platform/Paths.h"
#include "platform/UserPrompt.h"
#include "store/AnimationPlacement.h"
#include "store/MessageStore.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor {

QString PlaceAnimation(MessageStore& store, int row, int slot, UserPrompt* prompt,
                       const std::string& framesFolder) {
  MessageRecord record{};
  for (int k = 1; k <= kMaxPictures; ++k) {
    const std::string file = store.ReadText(row, RecordText::PictureFile, k);
    CopyField(record.pictures[k - 1].pictureFile, kMaxPathLength, file);
  }
  const AnimationPlacement placement =
      PlaceAnimation(SkinProgramFolder(), record, slot, framesFolder);
  // Each of the import's problems in a box of its own, as the reader raised it.
  if (prompt != nullptr) {
    for (const Problem& problem : placement.problems) prompt->Ask(ProblemRequest(problem));
  }
  for (const int filled : placement.filled) {
    store.WriteText(row, RecordText::PictureFile, filled, record.pictures[filled - 1].pictureFile);
  }
  return QString::fromStdString(placement.note);
}

void PlaceChosenAnimation(SkinEditWindow& edit, UserPrompt* prompt) {
  const TextBinding binding = edit.Binding();
  if (binding.store == nullptr || binding.field != RecordText::PictureFile) return;
  const QString note =
      PlaceAnimation(*binding.store, binding.row, binding.slot, prompt, AnimationFramesFolder());
  if (note.isEmpty()) {
    edit.setToolTip(QString());
    return;
  }
  // The chosen field now holds the first frame; the other fields show theirs at the next paint.
  edit.SetText(binding.store->ReadText(binding.row, RecordText::PictureFile, binding.slot));
  edit.setToolTip(note);
  QToolTip::showText(edit.mapToGlobal(QPoint(0, edit.height())), note, &edit);
  if (edit.parentWidget() != nullptr) edit.parentWidget()->update();
}

}  // namespace vellumor
