// The 24 control groups of the editor with their initial values, and the geometry the handlers
// share (strip rectangles, popup placements, chooser bands, cover lists).
#include <algorithm>

#include "model/MessageRecord.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/RowSelection.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinGeometry.h"

namespace vellumor {

EditorHost::~EditorHost() = default;

namespace editor {
namespace {

constexpr int kRowCount = kMaxMessages;
constexpr int kRowGroupSize = 5;
constexpr int kPictureListSize = 26;
static_assert(kRowCount == skin::kRowCount, "a strip and a row group for every message");
static_assert(kMaxPictures == skin::kPictureLines, "a line of the picture list for every picture");

}  // namespace

// The controls of one installed editor; children point into the same object, so it never moves.
struct Tables {
  SkinControl background[1];
  SkinControl mainButtons[5];
  SkinControl titleButtons[2];
  SkinControl rowStrips[2 * kRowCount];
  SkinControl addMenu[1];
  SkinControl rowGroups[2 * kRowCount][kRowGroupSize];
  SkinControl directionPopup[1];
  SkinControl speedPopup[1];
  SkinControl pictureList[kPictureListSize];

  template <typename F>
  void ForEach(F&& f) {
    for (SkinControl& c : background) f(c);
    for (SkinControl& c : mainButtons) f(c);
    for (SkinControl& c : titleButtons) f(c);
    for (SkinControl& c : rowStrips) f(c);
    for (SkinControl& c : addMenu) f(c);
    for (auto& group : rowGroups) {
      for (SkinControl& c : group) f(c);
    }
    for (SkinControl& c : directionPopup) f(c);
    for (SkinControl& c : speedPopup) f(c);
    for (SkinControl& c : pictureList) f(c);
  }
};

namespace {

const char* const kDirectionImages[] = {
    "Popup - box text style up.bmp", "Popup - box text style down.bmp",
    "Popup - box text style left.bmp", "Popup - box text style right.bmp",
    "Popup - box text style none.bmp"};
const char* const kSpeedImages[] = {"Speed Step 1.bmp", "Speed Step 2.bmp", "Speed Step 3.bmp",
                                    "Speed Step 4.bmp", "Speed Step 5.bmp", "Speed Step 6.bmp",
                                    "Speed Step 7.bmp", "Speed Step 8.bmp"};
const char* const kFlashImages[] = {"Main - box text flash off.bmp",
                                    "Main - box text flash on.bmp"};

SkinControl Make(std::initializer_list<const char*> images, const skin::Box& box, int32_t id,
                 ControlKind kind, int32_t initialState, SkinHandler handler,
                 SkinControl* children = nullptr, int32_t childCount = 0) {
  SkinControl c{};
  c.imageCount = static_cast<int32_t>(images.size());
  int i = 0;
  for (const char* name : images) c.images[i++] = name;
  c.x = box.x;
  c.y = box.y;
  c.width = box.width;
  c.height = box.height;
  c.id = id;
  c.kind = kind;
  c.state = initialState;
  c.handler = handler;
  c.childCount = childCount;
  c.children = children;
  return c;
}

template <size_t N>
SkinControl MakeFrom(const char* const (&images)[N], const skin::Box& box, int32_t id,
                     SkinHandler handler, SkinControl* children = nullptr, int32_t childCount = 0) {
  SkinControl c = Make({}, box, id, ControlKind::CUSTOM, 0, handler, children, childCount);
  c.imageCount = static_cast<int32_t>(N);
  for (size_t i = 0; i < N; ++i) c.images[i] = images[i];
  return c;
}

void BuildMainScreen(Tables& t) {
  t.background[0] = Make({"Main - Background with text.bmp"}, skin::kWindow, kBackgroundId,
                         ControlKind::IMAGE, 1, BackgroundHandler, t.mainButtons, 5);
  t.mainButtons[0] = Make({"Main - menu background.bmp"}, skin::kTitleBar, kTitleBarId,
                          ControlKind::IMAGE, 1, TitleBarHandler, t.titleButtons, 2);
  t.mainButtons[1] = Make({"Main - Add.bmp", "Main - Add on.bmp"}, skin::kAddButton, kAddId,
                          ControlKind::BUTTON, 1, AddHandler, t.addMenu, 1);
  t.mainButtons[2] =
      Make({"Main - Remove.bmp", "Main - Remove on.bmp"}, skin::kRemoveButton, kRemoveId,
           ControlKind::BUTTON, 1, RemoveHandler, t.rowStrips, 2 * kRowCount);
  t.mainButtons[3] =
      Make({"Main - brightness - low.bmp", "Main - brightness - middle.bmp",
            "Main - brightness - high.bmp"},
           skin::kBrightnessButton, kBrightnessId, ControlKind::CUSTOM, 0, BrightnessHandler);
  t.mainButtons[4] = Make({"Main - Send.bmp", "Main - Send on.bmp"}, skin::kSendButton, kSendId,
                          ControlKind::BUTTON, 1, SendHandler);
  t.titleButtons[0] =
      Make({"Main - menu minimize.bmp", "Main - menu minimize on.bmp"}, skin::kMinimizeButton,
           kMinimizeId, ControlKind::BUTTON, 1, MinimizeHandler);
  t.titleButtons[1] = Make({"Main - menu exit.bmp", "Main - menu exit on.bmp"}, skin::kExitButton,
                           kExitId, ControlKind::BUTTON, 1, ExitHandler);
  t.addMenu[0] = Make({"Main - RBMenu.bmp", "Main - RBMenu - Up.bmp", "Main - RBMenu - Down.bmp"},
                      skin::kAddMenu, kAddMenuId, ControlKind::IMAGE, 0, AddMenuHandler,
                      t.rowStrips, 2 * kRowCount);
}

void BuildRows(Tables& t) {
  for (int k = 1; k <= kRowCount; ++k) {
    SkinControl* text = t.rowGroups[2 * k - 2];
    SkinControl* bitmap = t.rowGroups[2 * k - 1];
    t.rowStrips[2 * k - 2] = Make({"Main - Message Text.bmp", "Main - Message Text selected.bmp"},
                                  skin::TextStrip(k), StripId(k, MessageType::TEXT),
                                  ControlKind::CUSTOM, 0, RowStripHandler, text, kRowGroupSize);
    t.rowStrips[2 * k - 1] =
        Make({"Main - Message Bitmap.bmp", "Main - Message Bitmap selected.bmp"},
             skin::BitmapStrip(k), StripId(k, MessageType::BITMAP), ControlKind::CUSTOM, 0,
             RowStripHandler, bitmap, kRowGroupSize);

    text[0] = Make({}, skin::kTextField.At(k), RowControlId(k, MessageType::TEXT, kTextField),
                   ControlKind::EDIT_FIELD, 0, RowFieldHandler);
    text[1] = MakeFrom(kDirectionImages, skin::kTextDirection.At(k),
                       RowControlId(k, MessageType::TEXT, kTextDirection),
                       DirectionIndicatorHandler, t.directionPopup, 1);
    text[2] = MakeFrom(kSpeedImages, skin::kTextSpeed.At(k),
                       RowControlId(k, MessageType::TEXT, kTextSpeed), SpeedIndicatorHandler,
                       t.speedPopup, 1);
    text[3] = Make({}, skin::kTextSound.At(k), RowControlId(k, MessageType::TEXT, kTextSound),
                   ControlKind::EDIT_FIELD, 0, RowFieldHandler);
    text[4] = MakeFrom(kFlashImages, skin::kTextFlash.At(k),
                       RowControlId(k, MessageType::TEXT, kTextFlash), FlashIndicatorHandler);

    bitmap[0] = Make({}, skin::kNameField.At(k), RowControlId(k, MessageType::BITMAP, kNameField),
                     ControlKind::EDIT_FIELD, 0, RowFieldHandler);
    bitmap[1] =
        Make({"Main - box bitmap setting.bmp", "Main - box bitmap setting on.bmp"},
             skin::kPictureButton.At(k), RowControlId(k, MessageType::BITMAP, kPictureButton),
             ControlKind::CUSTOM, 0, PictureButtonHandler, t.pictureList, kPictureListSize);
    bitmap[2] = MakeFrom(kDirectionImages, skin::kBitmapDirection.At(k),
                         RowControlId(k, MessageType::BITMAP, kBitmapDirection),
                         DirectionIndicatorHandler, t.directionPopup, 1);
    bitmap[3] = MakeFrom(kSpeedImages, skin::kBitmapSpeed.At(k),
                         RowControlId(k, MessageType::BITMAP, kBitmapSpeed), SpeedIndicatorHandler,
                         t.speedPopup, 1);
    bitmap[4] = MakeFrom(kFlashImages, skin::kBitmapFlash.At(k),
                         RowControlId(k, MessageType::BITMAP, kBitmapFlash), FlashIndicatorHandler);
  }
}

// The choosers are placed at their opener when they open; their own position stays 0, 0.
constexpr skin::Box kDirectionPopupBox{0, 0, skin::kDirectionPopupWidth,
                                       skin::kDirectionPopupHeight};
constexpr skin::Box kSpeedPopupBox{0, 0, skin::kSpeedPopupWidth, skin::kSpeedPopupHeight};

void BuildPopups(Tables& t) {
  t.directionPopup[0] =
      Make({"Main - Dir.bmp", "Main - Dir Up.bmp", "Main - Dir Down.bmp", "Main - Dir Left.bmp",
            "Main - Dir Right.bmp", "Main - Dir Freeze.bmp"},
           kDirectionPopupBox, kDirectionPopupId, ControlKind::CUSTOM, 0, DirectionPopupHandler);
  t.speedPopup[0] = Make({"Main - Speed.bmp", "Main - Speed 1.bmp", "Main - Speed 2.bmp",
                          "Main - Speed 3.bmp", "Main - Speed 4.bmp", "Main - Speed 5.bmp",
                          "Main - Speed 6.bmp", "Main - Speed 7.bmp", "Main - Speed 8.bmp"},
                         kSpeedPopupBox, kSpeedPopupId, ControlKind::CUSTOM, 0, SpeedPopupHandler);
  t.pictureList[0] = Make({"Popup - Full.bmp"}, skin::kPictureList, kPictureListBackgroundId,
                          ControlKind::CUSTOM, 0, PictureListBackgroundHandler);
  for (int j = 1; j <= kMaxPictures; ++j) {
    t.pictureList[2 * j - 1] = Make({}, skin::kPictureField.At(j), PictureFieldId(j),
                                    ControlKind::EDIT_FIELD, 0, PictureListFieldHandler);
    t.pictureList[2 * j] = Make({}, skin::kPictureSoundField.At(j), PictureSoundFieldId(j),
                                ControlKind::EDIT_FIELD, 0, PictureListFieldHandler);
  }
  t.pictureList[25] =
      Make({"Popup - button set.bmp", "Popup - button set on.bmp"}, skin::kPictureListClose,
           kPictureListCloseId, ControlKind::BUTTON, 0, PictureListCloseHandler);
}

// Cover lists besides the picture list popup, by row (index row - 1). Sound fields of text rows
// are covered by speed popups of bitmap rows, name fields of bitmap rows by direction popups of
// text rows; every other field by nothing else.
constexpr int32_t BitmapSpeedOpener(int row) {
  return RowControlId(row, MessageType::BITMAP, kBitmapSpeed);
}
constexpr int32_t TextDirectionOpener(int row) {
  return RowControlId(row, MessageType::TEXT, kTextDirection);
}

const int32_t kSoundFieldCovers[kRowCount][4] = {
    {0},
    {BitmapSpeedOpener(1), 0},
    {BitmapSpeedOpener(1), BitmapSpeedOpener(2), 0},
    {BitmapSpeedOpener(2), BitmapSpeedOpener(3), 0},
    {BitmapSpeedOpener(3), BitmapSpeedOpener(4), BitmapSpeedOpener(7), 0},
    {BitmapSpeedOpener(4), BitmapSpeedOpener(5), BitmapSpeedOpener(7), BitmapSpeedOpener(8)},
    {BitmapSpeedOpener(5), BitmapSpeedOpener(6), BitmapSpeedOpener(8), 0},
    {BitmapSpeedOpener(6), 0},
};
const int32_t kNameFieldCovers[kRowCount][3] = {
    {0},
    {TextDirectionOpener(1), 0},
    {TextDirectionOpener(2), 0},
    {TextDirectionOpener(3), 0},
    {TextDirectionOpener(4), 0},
    {TextDirectionOpener(5), 0},
    {TextDirectionOpener(6), TextDirectionOpener(8), 0},
    {TextDirectionOpener(7), 0},
};
const int32_t kNoCovers[1] = {0};

}  // namespace

QRect StripRect(int row, int type) {
  const skin::Box box = type == MessageType::TEXT ? skin::TextStrip(row) : skin::BitmapStrip(row);
  return QRect(box.x, box.y, box.width, box.height);
}

bool IsDirectionOpener(int32_t owner) {
  for (int k = 1; k <= kRowCount; ++k) {
    if (owner == RowControlId(k, MessageType::TEXT, kTextDirection) ||
        owner == RowControlId(k, MessageType::BITMAP, kBitmapDirection))
      return true;
  }
  return false;
}

bool IsSpeedOpener(int32_t owner) {
  for (int k = 1; k <= kRowCount; ++k) {
    if (owner == RowControlId(k, MessageType::TEXT, kTextSpeed) ||
        owner == RowControlId(k, MessageType::BITMAP, kBitmapSpeed))
      return true;
  }
  return false;
}

bool IsPictureButton(int32_t owner) {
  for (int k = 1; k <= kRowCount; ++k) {
    if (owner == RowControlId(k, MessageType::BITMAP, kPictureButton)) return true;
  }
  return false;
}

namespace {

QRect Placement(const Editor& editor, int32_t opener, int width, int height, bool upward) {
  const SkinControl* from = editor.FindControl(opener);
  if (from == nullptr) return QRect(0, 0, width, height);
  const int y = upward ? from->y + from->height - height : from->y;
  return QRect(from->x, y, width, height);
}

}  // namespace

QRect DirectionPopupPlacement(const Editor& editor, int32_t opener) {
  const bool upward = opener == RowControlId(8, MessageType::TEXT, kTextDirection) ||
                      opener == RowControlId(8, MessageType::BITMAP, kBitmapDirection);
  return Placement(editor, opener, skin::kDirectionPopupWidth, skin::kDirectionPopupHeight, upward);
}

QRect SpeedPopupPlacement(const Editor& editor, int32_t opener) {
  bool upward = false;
  for (int k : {7, 8}) {
    upward = upward || opener == RowControlId(k, MessageType::TEXT, kTextSpeed) ||
             opener == RowControlId(k, MessageType::BITMAP, kBitmapSpeed);
  }
  return Placement(editor, opener, skin::kSpeedPopupWidth, skin::kSpeedPopupHeight, upward);
}

int ChooserBandAt(const QRect& placement, int bands, int px, int py) {
  const int h = placement.height();
  for (int i = 1; i <= bands; ++i) {
    const int top = placement.y() + skin::BandTop(i, h, bands);
    const int height = skin::BandHeight(h, bands);
    if (HitTest(px, py, placement.x(), top, placement.width(), height)) return i;
  }
  return 0;
}

const int32_t* FieldCoverList(int row, int type, int position) {
  if (row < 1 || row > kRowCount) return kNoCovers;
  if (type == MessageType::TEXT && position == kTextSound) return kSoundFieldCovers[row - 1];
  if (type == MessageType::BITMAP && position == kNameField) return kNameFieldCovers[row - 1];
  return kNoCovers;
}

bool FieldIsCovered(int row, int type, int position, int32_t owner) {
  if (IsPictureButton(owner)) return true;
  for (const int32_t* p = FieldCoverList(row, type, position); *p != 0; ++p) {
    if (*p == owner) return true;
  }
  return false;
}

}  // namespace editor

Editor::Editor() = default;

Editor::Editor(EditorHost& host) { Install(host); }

Editor::~Editor() {
  // A line edit clears its control's pointer when it goes, so it must go before the control.
  if (tables_) tables_->ForEach([](SkinControl& c) { delete c.editWindow; });
}

MessageStore& Editor::Store() const { return host_->Store(); }

void Editor::Install(EditorHost& host) {
  using namespace editor;
  if (tables_) tables_->ForEach([](SkinControl& c) { delete c.editWindow; });
  tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  BuildMainScreen(t);
  BuildRows(t);
  BuildPopups(t);
  state = EditorState{};
  host_ = &host;
  selection_.reset();
  selection_ = std::make_unique<RowSelection>(host.Store());

  groups.clear();
  groups.push_back({t.background, 1});
  groups.push_back({t.mainButtons, 5});
  groups.push_back({t.titleButtons, 2});
  groups.push_back({t.rowStrips, 2 * kRowCount});
  groups.push_back({t.addMenu, 1});
  for (auto& group : t.rowGroups) groups.push_back({group, kRowGroupSize});
  groups.push_back({t.directionPopup, 1});
  groups.push_back({t.speedPopup, 1});
  groups.push_back({t.pictureList, kPictureListSize});
  ResetPopup();
}

void Editor::Uninstall() {
  groups.clear();
  state = EditorState{};
  selection_.reset();
  host_ = nullptr;
}

}  // namespace vellumor
