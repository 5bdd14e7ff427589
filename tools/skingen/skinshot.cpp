// skinshot: renders pictures of the skin for the documentation. It lays the skin files out at
// the rectangles of the real controls with a small table of its own (a few messages, one popup
// open at a time), paints it through SkinWindow and PaintSkin offscreen and saves PNG files.
//
//   skinshot <program folder> <output folder>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/Editor.h"
#include "ui/Skin.h"
#include "ui/SkinControl.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinGeometry.h"
#include "ui/SkinWindow.h"

namespace {

using namespace vellumor;

// What each demo control shows; the handlers below read it.
struct Demo {
  int image = -1;              // CUSTOM: images entry to draw, -1 none
  int dx = 0, dy = 0;          // drawing offset (the direction indicator draws at +5, +2)
  const char* text = nullptr;  // EDIT_FIELD: the line edit's text
};
std::vector<Demo> demos;

int DrawDemo(Editor& editor, const SkinEventRecord& event, SkinControl& c) {
  const Demo& d = demos[size_t(c.armed)];
  if (event.message == SkinMessage::CREATE && c.kind == ControlKind::EDIT_FIELD) {
    SkinEditWindow* edit = SkinEditWindow::Create(editor, c, editor.Window());
    edit->setText(QString::fromUtf8(d.text));
    edit->setCursorPosition(0);
  }
  if (event.message != SkinMessage::PAINT) return c.state;
  if (c.kind == ControlKind::EDIT_FIELD) {
    if (d.text != nullptr) c.editWindow->Show();
  } else if (d.image >= 0) {
    DrawSkinBitmap(*event.painter, c.images[d.image], c.x + d.dx, c.y + d.dy, c.width, c.height);
  }
  return c.state;
}

struct Scene {
  std::vector<std::vector<SkinControl>> groups;

  SkinControl& Add(size_t group, SkinControl c, Demo d = {}) {
    if (groups.size() <= group) groups.resize(group + 1);
    c.armed = int(demos.size());  // the demo entry; these controls are never clicked
    demos.push_back(d);
    if (c.kind == ControlKind::CUSTOM || c.kind == ControlKind::EDIT_FIELD) c.handler = DrawDemo;
    groups[group].push_back(c);
    return groups[group].back();
  }
  void Install(Editor& editor) {
    editor.groups.clear();
    for (auto& g : groups) editor.groups.push_back({g.data(), int32_t(g.size())});
  }
};

namespace geo = skin;

SkinControl Image(const geo::Box& b, ControlKind kind, int state, std::vector<const char*> images) {
  SkinControl c{
      int32_t(images.size()), {}, b.x, b.y, b.width, b.height, 0, kind, state, nullptr, 0, nullptr};
  for (size_t i = 0; i < images.size(); ++i) c.images[i] = images[i];
  return c;
}

const std::vector<const char*> kDirections = {
    "Popup - box text style up.bmp", "Popup - box text style down.bmp",
    "Popup - box text style left.bmp", "Popup - box text style right.bmp",
    "Popup - box text style none.bmp"};
const std::vector<const char*> kSpeeds = {
    "Speed Step 1.bmp", "Speed Step 2.bmp", "Speed Step 3.bmp", "Speed Step 4.bmp",
    "Speed Step 5.bmp", "Speed Step 6.bmp", "Speed Step 7.bmp", "Speed Step 8.bmp"};
const std::vector<const char*> kFlash = {"Main - box text flash off.bmp",
                                         "Main - box text flash on.bmp"};

struct Row {
  bool bitmap;
  const char* text;
  int direction, speed, flash;
  const char* sound;
};

enum class Open { None, AddMenu, Direction, Speed, Pictures };

void Build(Scene& s, const std::vector<Row>& rows, int selected, Open open) {
  s.Add(0, Image(geo::kWindow, ControlKind::IMAGE, 1, {"Main - Background with text.bmp"}));
  s.Add(1, Image(geo::kTitleBar, ControlKind::IMAGE, 1, {"Main - menu background.bmp"}));
  s.Add(1, Image(geo::kAddButton, ControlKind::BUTTON, 1, {"Main - Add.bmp", "Main - Add on.bmp"}));
  s.Add(1, Image(geo::kRemoveButton, ControlKind::BUTTON, 1,
                 {"Main - Remove.bmp", "Main - Remove on.bmp"}));
  s.Add(1,
        Image(geo::kBrightnessButton, ControlKind::CUSTOM, 0,
              {"Main - brightness - low.bmp", "Main - brightness - middle.bmp",
               "Main - brightness - high.bmp"}),
        {1});
  s.Add(1, Image(geo::kSendButton, ControlKind::BUTTON, open == Open::None ? 1 : 1,
                 {"Main - Send.bmp", "Main - Send on.bmp"}));
  s.Add(2, Image(geo::kMinimizeButton, ControlKind::BUTTON, 1,
                 {"Main - menu minimize.bmp", "Main - menu minimize on.bmp"}));
  s.Add(2, Image(geo::kExitButton, ControlKind::BUTTON, open == Open::None ? 2 : 1,
                 {"Main - menu exit.bmp", "Main - menu exit on.bmp"}));
  for (size_t k = 0; k < rows.size(); ++k) {
    const int row = int(k) + 1;
    const bool sel = int(k) + 1 == selected;
    if (rows[k].bitmap) {
      s.Add(3,
            Image(geo::BitmapStrip(row), ControlKind::CUSTOM, 0,
                  {"Main - Message Bitmap.bmp", "Main - Message Bitmap selected.bmp"}),
            {sel ? 1 : 0});
    } else {
      s.Add(3,
            Image(geo::TextStrip(row), ControlKind::CUSTOM, 0,
                  {"Main - Message Text.bmp", "Main - Message Text selected.bmp"}),
            {sel ? 1 : 0});
    }
  }
  s.Add(4, Image(geo::kAddMenu, ControlKind::IMAGE, open == Open::AddMenu ? 2 : 0,
                 {"Main - RBMenu.bmp", "Main - RBMenu - Up.bmp", "Main - RBMenu - Down.bmp"}));
  const bool popup = open != Open::None;
  for (size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    const int row = int(k) + 1;
    const bool showFields = !(popup && open == Open::Pictures);
    if (r.bitmap) {
      s.Add(5, Image(geo::kNameField.At(row), ControlKind::EDIT_FIELD, 0, {}),
            {-1, 0, 0, showFields ? r.text : nullptr});
      s.Add(5,
            Image(geo::kPictureButton.At(row), ControlKind::CUSTOM, 0,
                  {"Main - box bitmap setting.bmp", "Main - box bitmap setting on.bmp"}),
            {0});
      s.Add(5, Image(geo::kBitmapDirection.At(row), ControlKind::CUSTOM, 0, kDirections),
            {r.direction, geo::kDirectionPictureDx, geo::kDirectionPictureDy});
      s.Add(5, Image(geo::kBitmapSpeed.At(row), ControlKind::CUSTOM, 0, kSpeeds),
            {popup ? -1 : r.speed - 1});
      s.Add(5, Image(geo::kBitmapFlash.At(row), ControlKind::CUSTOM, 0, kFlash), {r.flash});
    } else {
      s.Add(5, Image(geo::kTextField.At(row), ControlKind::EDIT_FIELD, 0, {}),
            {-1, 0, 0, showFields ? r.text : nullptr});
      s.Add(5, Image(geo::kTextDirection.At(row), ControlKind::CUSTOM, 0, kDirections),
            {r.direction, geo::kDirectionPictureDx, geo::kDirectionPictureDy});
      s.Add(5, Image(geo::kTextSpeed.At(row), ControlKind::CUSTOM, 0, kSpeeds),
            {popup ? -1 : r.speed - 1});
      s.Add(5, Image(geo::kTextSound.At(row), ControlKind::EDIT_FIELD, 0, {}),
            {-1, 0, 0, showFields ? r.sound : nullptr});
      s.Add(5, Image(geo::kTextFlash.At(row), ControlKind::CUSTOM, 0, kFlash), {r.flash});
    }
  }
  if (open == Open::Direction) {  // row 3 (text), band 3 under the pointer
    s.Add(6,
          Image({geo::kTextDirection.x, geo::RowControlY(3), geo::kDirectionPopupWidth,
                 geo::kDirectionPopupHeight},
                ControlKind::CUSTOM, 0,
                {"Main - Dir.bmp", "Main - Dir Up.bmp", "Main - Dir Down.bmp",
                 "Main - Dir Left.bmp", "Main - Dir Right.bmp", "Main - Dir Freeze.bmp"}),
          {3});
  }
  if (open == Open::Speed) {  // row 1 (text), band 6
    s.Add(6,
          Image({geo::kTextSpeed.x, geo::RowControlY(1), geo::kSpeedPopupWidth,
                 geo::kSpeedPopupHeight},
                ControlKind::CUSTOM, 0,
                {"Main - Speed.bmp", "Main - Speed 1.bmp", "Main - Speed 2.bmp",
                 "Main - Speed 3.bmp", "Main - Speed 4.bmp", "Main - Speed 5.bmp",
                 "Main - Speed 6.bmp", "Main - Speed 7.bmp", "Main - Speed 8.bmp"}),
          {6});
  }
  if (open == Open::Pictures) {
    s.Add(7, Image(geo::kPictureList, ControlKind::CUSTOM, 0, {"Popup - Full.bmp"}), {0});
    const char* pictures[12] = {"Resource\\Logo.bmp", "Resource\\Heart.jpg",
                                "C:\\Pictures\\Star.bmp"};
    const char* sounds[12] = {"Resource\\Hello.wav", nullptr, "Resource\\Ding.wav"};
    for (int j = 0; j < geo::kPictureLines; ++j) {
      s.Add(7, Image(geo::kPictureField.At(j + 1), ControlKind::EDIT_FIELD, 0, {}),
            {-1, 0, 0, pictures[j] ? pictures[j] : ""});
      s.Add(7, Image(geo::kPictureSoundField.At(j + 1), ControlKind::EDIT_FIELD, 0, {}),
            {-1, 0, 0, sounds[j] ? sounds[j] : ""});
    }
    s.Add(7, Image(geo::kPictureListClose, ControlKind::BUTTON, 1,
                   {"Popup - button set.bmp", "Popup - button set on.bmp"}));
  }
}

bool Shoot(const std::vector<Row>& rows, int selected, Open open, const QString& file) {
  demos.clear();
  Scene scene;
  Build(scene, rows, selected, open);
  Editor editor;
  scene.Install(editor);
  QImage image;
  {
    SkinWindow window(editor);
    window.DispatchCreate();
    window.show();
    QApplication::processEvents();
    image = window.grab().toImage();
    editor.groups.clear();
  }
  return image.save(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skinshot <program folder> <output folder>\n");
    return 2;
  }
  QApplication app(argc, argv);
  SetSkinProgramFolder(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  const std::vector<Row> rows = {
      {false, "Welcome to Vellumor!", 2, 5, 0, "Resource\\Hello.wav"},
      {true, "Logo and friends", 4, 3, 0, nullptr},
      {false, "Doors open at 9", 0, 6, 1, ""},
      {false, "Mind the step", 3, 8, 0, "Resource\\Ding.wav"},
      {true, "Bitmap5", 1, 1, 1, nullptr},
  };
  bool ok = Shoot(rows, 1, Open::None, out + "/skin-main.png");
  ok &= Shoot(rows, 3, Open::Direction, out + "/skin-popup-direction.png");
  ok &= Shoot(rows, 1, Open::Speed, out + "/skin-popup-speed.png");
  ok &= Shoot(rows, 0, Open::AddMenu, out + "/skin-popup-addmenu.png");
  ok &= Shoot(rows, 2, Open::Pictures, out + "/skin-popup-pictures.png");
  // The About card and the icons, each as drawn.
  QImage about = LoadSkinBitmap("About Background.bmp");
  ok &= !about.isNull() && about.save(out + "/skin-about.png");
  QImage icons(96, 40, QImage::Format_RGB32);
  icons.fill(QColor(24, 26, 31));
  {
    QPainter p(&icons);
    DrawSkinBitmap(p, "led message icon normal.bmp", 4, 4, 32, 32);
    DrawSkinBitmap(p, "led message icon small.bmp", 44, 12, 16, 16);
    DrawSkinBitmap(p, "led message icon small dark.bmp", 70, 12, 16, 16);
  }
  ok &= icons.save(out + "/skin-icons.png");
  // Every small skin file side by side, twice their size, for looking at the states.
  const char* small[] = {"Main - Add.bmp",
                         "Main - Add on.bmp",
                         "Main - Remove.bmp",
                         "Main - Remove on.bmp",
                         "Main - Send.bmp",
                         "Main - Send on.bmp",
                         "Main - brightness - low.bmp",
                         "Main - brightness - middle.bmp",
                         "Main - brightness - high.bmp",
                         nullptr,
                         "Main - menu minimize.bmp",
                         "Main - menu minimize on.bmp",
                         "Main - menu exit.bmp",
                         "Main - menu exit on.bmp",
                         "Popup - button set.bmp",
                         "Popup - button set on.bmp",
                         "Main - RBMenu.bmp",
                         "Main - RBMenu - Up.bmp",
                         "Main - RBMenu - Down.bmp",
                         nullptr,
                         "Popup - box text style up.bmp",
                         "Popup - box text style down.bmp",
                         "Popup - box text style left.bmp",
                         "Popup - box text style right.bmp",
                         "Popup - box text style none.bmp",
                         "Main - box text flash off.bmp",
                         "Main - box text flash on.bmp",
                         "Main - box bitmap setting.bmp",
                         "Main - box bitmap setting on.bmp",
                         nullptr,
                         "Speed Step 1.bmp",
                         "Speed Step 2.bmp",
                         "Speed Step 3.bmp",
                         "Speed Step 4.bmp",
                         "Speed Step 5.bmp",
                         "Speed Step 6.bmp",
                         "Speed Step 7.bmp",
                         "Speed Step 8.bmp",
                         nullptr,
                         "Main - Dir.bmp",
                         "Main - Dir Up.bmp",
                         "Main - Dir Down.bmp",
                         "Main - Dir Left.bmp",
                         "Main - Dir Right.bmp",
                         "Main - Dir Freeze.bmp",
                         "Main - Speed.bmp",
                         "Main - Speed 1.bmp",
                         "Main - Speed 2.bmp",
                         "Main - Speed 3.bmp",
                         "Main - Speed 4.bmp",
                         "Main - Speed 5.bmp",
                         "Main - Speed 6.bmp",
                         "Main - Speed 7.bmp",
                         "Main - Speed 8.bmp",
                         nullptr};
  QImage sheet(880, 560, QImage::Format_RGB32);
  sheet.fill(QColor(60, 60, 66));
  {
    QPainter p(&sheet);
    int x = 8, y = 8, rowHeight = 0;
    for (const char* name : small) {
      if (name == nullptr) {
        x = 8;
        y += rowHeight + 8;
        rowHeight = 0;
        continue;
      }
      const QImage image = LoadSkinBitmap(name);
      p.drawImage(QRect(x, y, image.width() * 2, image.height() * 2), image);
      x += image.width() * 2 + 8;
      rowHeight = std::max(rowHeight, image.height() * 2);
    }
  }
  ok &= sheet.save(out + "/skin-sheet.png");
  return ok ? 0 : 1;
}
