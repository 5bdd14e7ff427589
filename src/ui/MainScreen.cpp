// Handlers of the fixed part of the main window: background (drag-to-reorder, the save question),
// title bar, minimize and exit, Add and its menu, Remove, brightness and Send.
#include <QTimer>
#include <QWidget>

#include "platform/UserPrompt.h"
#include "store/MessageStore.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/Skin.h"

namespace vellumor::editor {
namespace {

bool Mouse(int32_t message) { return SkinEvent.message == message; }

void AskToSave() {
  EditorHost* host = State().host;
  if (host == nullptr || host->Prompt() == nullptr) return;
  PromptRequest request;
  request.text = "Do you want to save these messages?";
  request.caption = "Save";
  request.buttons = PromptButtons::YesNo;
  request.icon = PromptIcon::Question;
  request.owner = PromptOwner::MainWindow;
  if (host->Prompt()->Ask(request) == PromptAnswer::Yes) host->Store().Save();
}

// Both strips of a row: whichever type the row holds after a change, its whole area repaints.
QRect BothStrips(int row) { return StripRect(row, TEXT).united(StripRect(row, BITMAP)); }

void ReorderByDrag() {
  MessageStore& store = Store();
  int target = 0;
  for (int row = 1; row <= store.count && target == 0; ++row) {
    const QRect strip = StripRect(row, store.GetType(row) == TEXT ? TEXT : BITMAP);
    if (HitTest(SkinEventX(), SkinEventY(), strip.x(), strip.y(), strip.width(), strip.height())) {
      target = row;
    }
  }
  if (target == 0) return;
  const int former = store.SwapWithSelected(target);
  if (former == 0) return;
  InvalidateSkinRect(BothStrips(target).united(BothStrips(former)));
}

bool InsideAnyChild(const SkinControl& control) {
  for (int i = 0; i < control.childCount; ++i) {
    if (EventHits(control.children[i])) return true;
  }
  return false;
}

}  // namespace

int BackgroundHandler(SkinControl& /*control*/) {
  if (State().host == nullptr) return 1;
  if (Mouse(WM_DESTROY)) {
    AskToSave();
  } else if (Mouse(WM_LBUTTONDOWN)) {
    State().backgroundPressed = 1;
  } else if (Mouse(WM_LBUTTONUP) && popupWasOpen == 0 && State().backgroundPressed != 0) {
    State().backgroundPressed = 0;
    ReorderByDrag();
  }
  return 1;
}

int TitleBarHandler(SkinControl& control) {
  EditorHost* host = State().host;
  if (host == nullptr) return 1;
  if (Mouse(WM_LBUTTONDOWN) && EventHits(control) && !InsideAnyChild(control)) {
    const QPoint local(SkinEventX(), SkinEventY());
    host->StartWindowDrag(SkinEvent.window != nullptr ? SkinEvent.window->mapToGlobal(local) : local);
  } else if (Mouse(WM_LBUTTONUP)) {
    host->StopWindowDrag();
  }
  return 1;
}

int MinimizeHandler(SkinControl& control) {
  if (Mouse(WM_MOUSEMOVE) && EventHits(control)) return 2;
  if (Mouse(WM_LBUTTONDOWN) && EventHits(control) && State().host != nullptr) {
    State().host->MinimizeWindow();
  }
  return 1;
}

int ExitHandler(SkinControl& control) {
  if (Mouse(WM_MOUSEMOVE) && EventHits(control)) return 2;
  if (Mouse(WM_LBUTTONDOWN) && EventHits(control) && State().host != nullptr) {
    // Closing destroys the window and dispatches WM_DESTROY, with its save question; that must
    // not happen in the middle of this dispatch, so the close follows from the event loop.
    EditorHost* host = State().host;
    QObject* context = SkinEvent.window;
    if (context == nullptr) {
      host->CloseWindow();
    } else {
      QTimer::singleShot(0, context, [host] {
        if (State().host == host) host->CloseWindow();
      });
    }
  }
  return 1;
}

int AddHandler(SkinControl& control) {
  return StandardButton(control, [] {
    popupOpen = 1;
    popupOwner = kAddId;
    InvalidateSpeedIndicators();
  });
}

int AddMenuHandler(SkinControl& control) {
  if (popupOwner != kAddId || State().host == nullptr) return 0;
  if (popupWasOpen != 1) return 1;
  const int halfHeight = control.height / 2;
  const bool upper =
      HitTest(SkinEventX(), SkinEventY(), control.x, control.y, control.width, halfHeight);
  if (Mouse(WM_MOUSEMOVE)) {
    if (!EventHits(control)) return 1;
    return upper ? 2 : 3;
  }
  if (Mouse(WM_LBUTTONUP)) {
    if (EventHits(control)) {
      const int row = Store().AddMessage(upper ? TEXT : BITMAP);
      if (row > 0) InvalidateSkinRect(StripRect(row, TEXT));
    }
    popupOpen = 0;
    popupOwner = 0;
    InvalidateSpeedIndicators();
    return 0;
  }
  if (Mouse(WM_LBUTTONDOWN)) return 1;
  return control.state;
}

int RemoveHandler(SkinControl& control) {
  if (State().host == nullptr) return 1;
  // The selection as it is before the row strips, later in the walk, react to this press.
  if (Mouse(WM_LBUTTONDOWN) && popupWasOpen == 0 && EventHits(control)) {
    State().removeRow = Store().GetSelectedRow();
  }
  return StandardButton(control, [] {
    const int row = State().removeRow;
    if (row == 0) return;
    MessageStore& store = Store();
    store.RemoveMessage(row);
    QRect changed;
    for (int k = 1; k <= kMaxMessages; ++k) {
      if (store.changedRows[k - 1] == 0) continue;
      changed = changed.united(StripRect(k, store.GetType(k) == TEXT ? TEXT : BITMAP));
    }
    if (!changed.isNull()) InvalidateSkinRect(changed);
  });
}

int BrightnessHandler(SkinControl& control) {
  if (State().host == nullptr) return 0;
  if (Mouse(WM_PAINT)) {
    if (SkinEvent.painter != nullptr && control.imageCount > 0) {
      const int level = Store().GetBrightnessLevel();
      DrawSkinBitmap(*SkinEvent.painter, control.images[level % control.imageCount], control.x,
                     control.y, control.width, control.height);
    }
    return 0;
  }
  if (ClickCompleted(control)) {
    Store().CycleBrightness();
    InvalidateSkinRect(control.Rect());
  }
  return 0;
}

int SendHandler(SkinControl& control) {
  if (State().host == nullptr) return 1;
  return StandardButton(control, [] { Store().Apply(); });
}

}  // namespace vellumor::editor
