// Renders the editor's screenshots in docs/: the program's own main window with a few messages
// and each popup open, driven with the same mouse events as the tests, under Qt's offscreen
// platform.
//
//   QT_QPA_PLATFORM=offscreen build/tests/ui/vellumor_editor_screenshots build/Vellumor docs
//
// The first argument is a built program folder (its skin and font are copied); nothing in it
// changes.
#define QTEST_QPA_MOUSE_HANDLING 1

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/MainWindow.h"
#include "core/ApplyWorker.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/VoiceOutput.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "store/MessageStore.h"
#include "support/RecordingUserPrompt.h"
#include "support/TempProgramFolder.h"
#include "ui/EditorControls.h"
#include "ui/Skin.h"
#include "ui/SkinControl.h"
#include "ui/SkinEditWindow.h"

namespace vellumor {
namespace {

QPoint Center(const Editor& editor, int32_t id) {
  const SkinControl* c = editor.FindControl(id);
  return QPoint(c->x + c->width / 2, c->y + c->height / 2);
}

}  // namespace
}  // namespace vellumor

int main(int argc, char** argv) {
  using namespace vellumor;
  using namespace vellumor::editor;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program folder> <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const std::filesystem::path output = argv[2];

  // A copy of the program folder, a board that is not plugged in (an empty socket folder) and
  // a configuration folder of its own: nothing outside the temporary folder is touched.
  testing::TempProgramFolder folder;
  std::filesystem::copy(source / "UI", folder / "UI", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(source / "VellumorFont.txt", folder / "VellumorFont.txt");
  std::filesystem::create_directories(folder / "config");
  std::filesystem::create_directories(folder / "sockets");
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  QApplication app(argc, argv);
  SetSkinProgramFolder(folder.Str());

  testing::RecordingUserPrompt prompt;  // answers the save question with No
  NullVoiceOutput voice;
  SteadyClock clock;
  HidDevice device(std::make_unique<SimulatedHidBackend>((folder / "sockets").string()));
  PreviewPanel preview;
  Player player(device, preview, voice, clock, folder.Str(), ReportTo(&prompt));
  MessageStore store(folder.Str(), ReportTo(&prompt));
  ApplyWorker worker(store, &player);
  std::unique_ptr<Autostart> autostart = CreateAutostart();

  MainWindow window(ShellContext{folder.Str(), (folder / "Vellumor").string(), device, preview,
                                 player, store, worker, voice, *autostart, &prompt});
  window.SetQuitHandler([](int) {});
  if (!window.Create(true)) return 1;
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QWindow* handle = window.windowHandle();
  auto click = [&](QPoint p) { QTest::mouseClick(handle, Qt::LeftButton, {}, p); };
  auto move = [&](QPoint p) { QTest::mouseMove(handle, p); };
  auto save = [&](const char* name) {
    window.repaint();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    const std::string path = (output / name).string();
    if (!image.save(QString::fromStdString(path))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::printf("%s\n", path.c_str());
  };
  auto type = [&](int32_t id, const char* text) {
    click(Center(window.GetEditor(), id));
    QTest::keyClicks(window.GetEditor().FindControl(id)->editWindow, QString::fromLatin1(text));
  };

  // Compose through the window: a text message, a bitmap message with pictures, another text.
  const QPoint upper(60, 65), lower(60, 88);
  click(Center(window.GetEditor(), kAddId));
  move(upper);
  click(upper);
  type(RowControlId(1, MessageType::TEXT, kTextField), "HELLO WORLD!");
  type(RowControlId(1, MessageType::TEXT, kTextSound), "Resource\\Chime.wav");
  click(Center(window.GetEditor(), kAddId));
  click(lower);
  click(Center(window.GetEditor(), RowControlId(2, MessageType::BITMAP, kPictureButton)));
  type(PictureFieldId(1), "Resource\\Heart.bmp");
  type(PictureSoundFieldId(1), "Resource\\Beep.wav");
  type(PictureFieldId(2), "Resource\\Star.jpg");
  click(Center(window.GetEditor(), kPictureListCloseId));
  move(QPoint(300, 30));
  click(Center(window.GetEditor(), kAddId));
  click(upper);
  type(RowControlId(3, MessageType::TEXT, kTextField), "Open 9 to 5");
  click(Center(window.GetEditor(), RowControlId(3, MessageType::TEXT, kTextFlash)));
  click(QPoint(8, StripY(1) + 8));  // select the first message
  move(QPoint(300, 30));
  save("main-window.png");

  click(Center(window.GetEditor(), kAddId));
  move(upper);
  save("popup-add.png");
  click(QPoint(300, 30));

  click(Center(window.GetEditor(), RowControlId(1, MessageType::TEXT, kTextDirection)));
  move(QPoint(190, 110 + 50));
  save("popup-direction.png");
  click(QPoint(300, 30));

  click(Center(window.GetEditor(), RowControlId(3, MessageType::TEXT, kTextSpeed)));
  move(QPoint(240, 214 + 50));
  save("popup-speed.png");
  click(QPoint(300, 30));

  click(Center(window.GetEditor(), RowControlId(2, MessageType::BITMAP, kPictureButton)));
  save("popup-pictures.png");
  return 0;
}
