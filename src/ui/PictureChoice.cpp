#include "ui/PictureChoice.h"

#include <QStandardPaths>
#include <QToolTip>

#include "platform/Paths.h"
#include "render/PictureAnimation.h"
#include "store/MessageStore.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor {

QString PlaceAnimation(MessageStore& store, int row, int slot, UserPrompt* prompt,
                       const std::string& framesFolder) {
  const std::string native =
      ResolveMediaPath(SkinProgramFolder(), store.ReadText(row, RecordText::PictureFile, slot));
  AnimationImport result;
  if (!ImportAnimation(native, framesFolder, result,
                       ImportPrompt{prompt, "Vellumor", "File: " + native}) ||
      result.framePaths.empty()) {
    return {};
  }
  MessageRecord record{};
  for (int k = 1; k <= kMaxPictures; ++k) {
    const std::string file = store.ReadText(row, RecordText::PictureFile, k);
    file.copy(record.pictures[k - 1].pictureFile, kMaxPathLength);
  }
  const std::vector<int> filled = AnimationSlots(record, slot, result.framePaths.size());
  for (size_t i = 0; i < filled.size(); ++i) {
    store.WriteText(row, RecordText::PictureFile, filled[i],
                    StoredFromNativePath(result.framePaths[i]));
  }
  return QString::fromStdString(DescribeAnimation(result, filled));
}

void PlaceChosenAnimation(SkinEditWindow& edit, UserPrompt* prompt) {
  const TextBinding binding = edit.Binding();
  if (binding.store == nullptr || binding.field != RecordText::PictureFile) return;
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  const QString note = PlaceAnimation(*binding.store, binding.row, binding.slot, prompt,
                                      (cache + QStringLiteral("/frames")).toStdString());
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
