// Handlers of the fixed part of the main window: background (drag-to-reorder, the save question),
// title bar, minimize and exit, Add and its menu, Remove, brightness and Send.
#include <QTimer>
#include <QWidget>

#include "platform/UserPrompt.h"
#include "store/MessageStore.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/RowSelection.h"
#include "ui/Skin.h"

namespace vellumor::editor {
namespace {

void AskToSave(EditorHost& host) {
  if (host.Prompt() == nullptr) return;
  PromptRequest request;
  request.text = "Do you want to save these messages?";
  request.caption = "Save";
  request.buttons = PromptButtons::YesNo;
  request.icon = PromptIcon::Question;
  request.owner = PromptOwner::MainWindow;
  if (host.Prompt()->Ask(request) == PromptAnswer::Yes) host.Store().Save();
}

// Both strips of a row: whichever type the row holds after a change, its whole area repaints.
QRect BothStrips(int row) {
  return StripRect(row, MessageType::TEXT).united(StripRect(row, MessageType::BITMAP));
}

void ReorderByDrag(const Editor& editor, const SkinEventRecord& event) {
  MessageStore& store = editor.Store();
  int target = 0;
  for (int row = 1; row <= store.Count() && target == 0; ++row) {
    const QRect strip = StripRect(
        row, store.GetType(row) == MessageType::TEXT ? MessageType::TEXT : MessageType::BITMAP);
    if (HitTest(event.X(), event.Y(), strip.x(), strip.y(), strip.width(), strip.height())) {
      target = row;
    }
  }
  if (target == 0) return;
  const int former = editor.Selection().SwapWithSelected(target);
  if (former == 0) return;
  editor.Invalidate(BothStrips(target).united(BothStrips(former)));
}

bool InsideAnyChild(const SkinEventRecord& event, const SkinControl& control) {
  for (int i = 0; i < control.childCount; ++i) {
    if (EventHits(event, control.children[i])) return true;
  }
  return false;
}

}  // namespace

int BackgroundHandler(Editor& editor, const SkinEventRecord& event, SkinControl& /*control*/) {
  if (event.message == SkinMessage::DESTROY) {
    AskToSave(editor.Host());
  } else if (event.message == SkinMessage::LBUTTONDOWN) {
    editor.state.backgroundPressed = 1;
  } else if (event.message == SkinMessage::LBUTTONUP && editor.popup.wasOpen == 0 &&
             editor.state.backgroundPressed != 0) {
    editor.state.backgroundPressed = 0;
    ReorderByDrag(editor, event);
  }
  return 1;
}

int TitleBarHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::LBUTTONDOWN && EventHits(event, control) &&
      !InsideAnyChild(event, control)) {
    const QPoint local(event.X(), event.Y());
    QWidget* window = editor.Window();
    editor.Host().StartWindowDrag(window != nullptr ? window->mapToGlobal(local) : local);
  } else if (event.message == SkinMessage::LBUTTONUP) {
    editor.Host().StopWindowDrag();
  }
  return 1;
}

int MinimizeHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::MOUSEMOVE && EventHits(event, control)) return 2;
  if (event.message == SkinMessage::LBUTTONDOWN && EventHits(event, control)) {
    editor.Host().MinimizeWindow();
  }
  return 1;
}

int ExitHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::MOUSEMOVE && EventHits(event, control)) return 2;
  if (event.message == SkinMessage::LBUTTONDOWN && EventHits(event, control)) {
    // Closing destroys the window and dispatches SkinMessage::DESTROY, with its save question; that
    // must not happen in the middle of this dispatch, so the close follows from the event loop. The
    // timer goes with the window, and the editor lives at least as long; the host may have been
    // taken away (the window's destruction) before it fires.
    EditorHost* host = &editor.Host();
    QObject* context = editor.Window();
    if (context == nullptr) {
      host->CloseWindow();
    } else {
      QTimer::singleShot(0, context, [e = &editor, host] {
        if (e->InstalledHost() == host) host->CloseWindow();
      });
    }
  }
  return 1;
}

int AddHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  return StandardButton(editor, event, control, [&] {
    editor.popup.open = 1;
    editor.popup.owner = kAddId;
    InvalidateSpeedIndicators(editor);
  });
}

int AddMenuHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (editor.popup.owner != kAddId) return 0;
  if (editor.popup.wasOpen != 1) return 1;
  const int halfHeight = control.height / 2;
  const bool upper = HitTest(event.X(), event.Y(), control.x, control.y, control.width, halfHeight);
  if (event.message == SkinMessage::MOUSEMOVE) {
    if (!EventHits(event, control)) return 1;
    return upper ? 2 : 3;
  }
  if (event.message == SkinMessage::LBUTTONUP) {
    if (EventHits(event, control)) {
      const int row = editor.Store().AddMessage(upper ? MessageType::TEXT : MessageType::BITMAP);
      if (row > 0) editor.Invalidate(StripRect(row, MessageType::TEXT));
    }
    editor.popup.open = 0;
    editor.popup.owner = 0;
    InvalidateSpeedIndicators(editor);
    return 0;
  }
  if (event.message == SkinMessage::LBUTTONDOWN) return 1;
  return control.state;
}

int RemoveHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  // The selection as it is before the row strips, later in the walk, react to this press; held
  // until the release, it follows its message if another way in changes the list meanwhile.
  RowSelection& selection = editor.Selection();
  if (event.message == SkinMessage::LBUTTONDOWN && editor.popup.wasOpen == 0 &&
      EventHits(event, control)) {
    selection.Hold(selection.Selected());
  }
  return StandardButton(editor, event, control, [&] {
    const int row = selection.Held();
    selection.Hold(0);
    if (row == 0) return;
    MessageStore& store = editor.Store();
    store.RemoveMessage(row);
    QRect changed;
    for (int k = 1; k <= kMaxMessages; ++k) {
      if (selection.ChangedRows()[k - 1] == 0) continue;
      changed = changed.united(StripRect(
          k, store.GetType(k) == MessageType::TEXT ? MessageType::TEXT : MessageType::BITMAP));
    }
    if (!changed.isNull()) editor.Invalidate(changed);
  });
}

int BrightnessHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::PAINT) {
    if (event.painter != nullptr && control.imageCount > 0) {
      const int level = editor.Store().GetBrightnessLevel();
      DrawSkinBitmap(*event.painter, control.images[level % control.imageCount], control.x,
                     control.y, control.width, control.height);
    }
    return 0;
  }
  if (ClickCompleted(editor, event, control)) {
    editor.Store().CycleBrightness();
    editor.Invalidate(control.Rect());
  }
  return 0;
}

int SendHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  return StandardButton(editor, event, control, [&] {
    if (editor.InstalledHost() != nullptr) editor.Host().Send();
  });
}

}  // namespace vellumor::editor
