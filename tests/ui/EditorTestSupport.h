// The editor's test rig: the real skinned window (SkinWindow) showing an Editor installed for a
// test host, over a MessageStore in a fresh temporary program folder that holds a copy of
// the generated skin. Mouse events go through the window system (QTest's QPA path), so they
// reach whatever widget lies under the pointer, line edits included, with Qt's own grabs and
// double-click detection, as a user's would.
#pragma once

// Route QTest's widget mouse events through the window, as real input arrives.
#define QTEST_QPA_MOUSE_HANDLING 1

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "core/ApplyWorker.h"
#include "store/MessageStore.h"
#include "support/RecordingUserPrompt.h"
#include "support/TempProgramFolder.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/RowSelection.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinWindow.h"

namespace vellumor::testing {

class TestEditorHost : public EditorHost {
 public:
  TestEditorHost(MessageStore& store, ApplyWorker& worker, UserPrompt* prompt)
      : store_(store), worker_(worker), prompt_(prompt) {}
  MessageStore& Store() override { return store_; }
  void Send() override { worker_.Apply(); }
  UserPrompt* Prompt() override { return prompt_; }
  void MinimizeWindow() override { ++minimizes; }
  void CloseWindow() override {
    ++closes;
    if (window != nullptr) window->close();
  }
  void StartWindowDrag(QPoint screenPos) override { dragStarts.push_back(screenPos); }
  void StopWindowDrag() override { ++dragStops; }

  QWidget* window = nullptr;
  int minimizes = 0;
  int closes = 0;
  std::vector<QPoint> dragStarts;
  int dragStops = 0;

 private:
  MessageStore& store_;
  ApplyWorker& worker_;
  UserPrompt* prompt_;
};

inline void CopyGeneratedSkin(const TempProgramFolder& folder) {
  std::filesystem::copy(std::filesystem::path(VELLUMOR_PROGRAM_DIR) / "UI", folder / "UI",
                        std::filesystem::copy_options::recursive);
}

class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    CopyGeneratedSkin(folder);
    SetSkinProgramFolder(folder.Str());
    store = std::make_unique<MessageStore>(folder.Str(), ReportTo(&prompt));
    worker = std::make_unique<ApplyWorker>(*store, nullptr);
    host = std::make_unique<TestEditorHost>(*store, *worker, &prompt);
    editor.SetInvalidationObserver([this](const QRect& r) { invalidated.push_back(r); });
    editor.Install(*host);
    window = std::make_unique<SkinWindow>(editor);
    host->window = window.get();
    window->DispatchCreate();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
    Paint();
  }

  void TearDown() override {
    window.reset();  // SkinMessage::DESTROY while the host and the store still exist
    editor.Uninstall();
    editor.SetInvalidationObserver({});
    SetOpenFileDialog({});
    SetSkinProgramFolder({});
  }

  QWindow* Handle() const { return window->windowHandle(); }

  // User input in window coordinates.
  void Press(int x, int y) { QTest::mousePress(Handle(), Qt::LeftButton, {}, QPoint(x, y)); }
  void Release(int x, int y) { QTest::mouseRelease(Handle(), Qt::LeftButton, {}, QPoint(x, y)); }
  void Move(int x, int y) { QTest::mouseMove(Handle(), QPoint(x, y)); }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  void Click(const QPoint& p) { Click(p.x(), p.y()); }
  void DoubleClick(const QPoint& p) { QTest::mouseDClick(Handle(), Qt::LeftButton, {}, p); }

  // Key presses and releases for every character, as a keyboard produces them; characters
  // outside ASCII come as key events carrying their text.
  static void TypeText(QWidget* target, const QString& text) {
    for (const QChar ch : text) {
      if (ch.unicode() < 0x80) {
        QTest::keyClick(target, char(ch.unicode()));
      } else {
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
      }
    }
  }

  // Lets pending repaints happen (the handlers show, hide and fill the line edits there).
  void Paint() {
    window->repaint();
    QCoreApplication::processEvents();
  }
  QImage Shot() { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Adds messages straight through the store (for tests about something else than adding).
  void AddRows(std::initializer_list<int> types) {
    for (int type : types) ASSERT_GT(store->AddMessage(type), 0);
    Paint();
  }

  SkinControl& Control(int32_t id) {
    SkinControl* c = editor.FindControl(id);
    EXPECT_NE(c, nullptr) << std::hex << id;
    return *c;
  }
  SkinControl& Brightness() { return editor.groups[editor::kMainButtonGroup].controls[3]; }
  static QPoint Center(const SkinControl& c) {
    return QPoint(c.x + c.width / 2, c.y + c.height / 2);
  }
  SkinEditWindow* Field(int32_t id) { return Control(id).editWindow; }
  bool Visible(int32_t id) { return Field(id) != nullptr && Field(id)->isVisible(); }

  static int32_t RowId(int row, int type, int position) {
    return editor::RowControlId(row, type, position);
  }

  bool WasInvalidated(const QRect& r) const {
    for (const QRect& i : invalidated) {
      if (i.contains(r)) return true;
    }
    return false;
  }

  // True when the named skin bitmap appears unchanged at (x, y) of `shot`; with `columns`, only
  // its first columns are compared (the rest may lie under other controls).
  static bool Shows(const QImage& shot, const char* name, int x, int y, int columns = 0) {
    const QImage bitmap = LoadSkinBitmap(name).convertToFormat(QImage::Format_RGB32);
    if (bitmap.isNull()) return false;
    const int width = columns > 0 ? std::min(columns, bitmap.width()) : bitmap.width();
    for (int by = 0; by < bitmap.height(); ++by) {
      for (int bx = 0; bx < width; ++bx) {
        if (Rgb(shot, x + bx, y + by) != Rgb(bitmap, bx, by)) return false;
      }
    }
    return true;
  }

  TempProgramFolder folder;
  RecordingUserPrompt prompt;
  std::unique_ptr<MessageStore> store;
  std::unique_ptr<ApplyWorker> worker;
  std::unique_ptr<TestEditorHost> host;
  Editor editor;
  std::unique_ptr<SkinWindow> window;
  std::vector<QRect> invalidated;
};

}  // namespace vellumor::testing
