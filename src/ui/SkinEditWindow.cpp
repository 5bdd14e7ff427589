#include "ui/SkinEditWindow.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPalette>
#include <QToolTip>
#include <QValidator>

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "ui/Editor.h"
#include "ui/SkinPalette.h"

namespace vellumor {

namespace {

QColor ToQColor(skin::Rgb c) { return QColor(c.r, c.g, c.b); }

// Accepts only what Windows-1252 can hold, so that no typed character turns into "?" on its
// way into LED.ini; the field tells the user about the first character refused.
class Cp1252Validator : public QValidator {
 public:
  explicit Cp1252Validator(SkinEditWindow* edit) : QValidator(edit), edit_(edit) {}

  State validate(QString& input, int&) const override {
    // A path keeps every character: one the code page lacks is kept native until the save
    // copies the file under a generated name.
    if (edit_->Binding().field != RecordText::Content) return Acceptable;
    for (const char32_t c : input.toUcs4()) {
      if (Cp1252FromUnicode(c) < 0) {
        edit_->RefuseCharacter(c);
        return Invalid;
      }
    }
    return Acceptable;
  }

 private:
  SkinEditWindow* edit_;
};

}  // namespace

int RecordTextLimit(RecordText field) {
  return field == RecordText::Content ? kMaxContentLength : kMaxPathLength;
}

QFont SkinEditWindow::FieldFont() {
  static const QString family = [] {
#ifdef VELLUMOR_FIELD_FONT_FILE
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(VELLUMOR_FIELD_FONT_FILE));
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) return families.front();
#endif
    return QString();
  }();
  QFont font = family.isEmpty() ? QFont() : QFont(family);
  font.setPixelSize(11);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

SkinEditWindow* SkinEditWindow::Create(Editor& editor, SkinControl& control, QWidget* window,
                                       EditFieldOptions options) {
  if (control.editWindow != nullptr) return control.editWindow;
  auto* edit = new SkinEditWindow(editor, control, window, std::move(options));
  control.editWindow = edit;
  return edit;
}

SkinEditWindow::SkinEditWindow(Editor& editor, SkinControl& control, QWidget* window,
                               EditFieldOptions options)
    : QLineEdit(window), editor_(&editor), control_(&control), options_(std::move(options)) {
  setFrame(false);
  setGeometry(control.Rect());
  setMaxLength(options_.maxLength);
  setFont(FieldFont());
  setTextMargins(2, 0, 2, 0);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, ToQColor(skin::kFieldBase));
  colours.setColor(QPalette::Text, ToQColor(skin::kFieldText));
  colours.setColor(QPalette::Highlight, ToQColor(skin::kAccent));
  colours.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(colours);
  if (options_.forwardMoves) setMouseTracking(true);
  // An explicit hide: a child created before its window is shown would otherwise show with it.
  hide();
  connect(this, &QLineEdit::textChanged, this,
          [this](const QString& text) { CopyTextToStore(text); });
  setValidator(new Cp1252Validator(this));
}

void SkinEditWindow::RefuseCharacter(char32_t character) {
  refusalNote_ = QString::fromStdString(Cp1252RefusalText(character));
  QToolTip::showText(mapToGlobal(QPoint(0, height())), refusalNote_, this);
}

SkinEditWindow::~SkinEditWindow() {
  if (control_->editWindow == this) control_->editWindow = nullptr;
}

void SkinEditWindow::Bind(const TextBinding& binding) {
  binding_ = binding;
  setMaxLength(RecordTextLimit(binding.field));
}

TextBinding SkinEditWindow::Binding() const {
  return options_.resolveBinding ? options_.resolveBinding() : binding_;
}

void SkinEditWindow::Show() {
  if (isHidden()) show();
}

void SkinEditWindow::Hide() {
  if (isHidden()) return;
  // Qt would hand the focus on to the next line edit, which the user never chose.
  if (hasFocus() && parentWidget() != nullptr) parentWidget()->setFocus(Qt::OtherFocusReason);
  hide();
}

void SkinEditWindow::SetText(const std::string& cp1252) {
  const QString wanted = QString::fromStdString(DisplayFromStored(cp1252)).left(maxLength());
  if (wanted == text()) return;
  setText(wanted);
  // setText leaves the caret at the end, and a narrow field then shows only the end of a long
  // text. The field being typed in keeps it there.
  if (!hasFocus()) setCursorPosition(0);
}

std::string SkinEditWindow::Cp1252Text() const { return Cp1252FromUtf8(text().toStdString()); }

void SkinEditWindow::CopyTextToStore(const QString& text) {
  const TextBinding binding = Binding();
  if (binding.store == nullptr) return;
  const std::string utf8 = text.toStdString();
  binding.store->WriteText(
      binding.row, binding.field, binding.slot,
      binding.field == RecordText::Content ? Cp1252FromUtf8(utf8) : StoredFromNativePath(utf8));
}

void SkinEditWindow::Forward(int32_t message, QMouseEvent* event) {
  QWidget* window = parentWidget();
  if (window == nullptr) return;
  const QPoint point = event->position().toPoint() + pos();
  editor_->SetWindow(window);
  editor_->Dispatch(message, 0, MakeSkinLParam(point.x(), point.y()));
}

void SkinEditWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Forward(SkinMessage::LBUTTONDOWN, event);
  QLineEdit::mousePressEvent(event);
}

void SkinEditWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Forward(SkinMessage::LBUTTONUP, event);
  QLineEdit::mouseReleaseEvent(event);
}

void SkinEditWindow::mouseMoveEvent(QMouseEvent* event) {
  if (options_.forwardMoves) Forward(SkinMessage::MOUSEMOVE, event);
  QLineEdit::mouseMoveEvent(event);
}

bool SkinEditWindow::RunDoubleClickAction() {
  if (!options_.onDoubleClick) return false;
  options_.onDoubleClick(*control_);
  return true;
}

void SkinEditWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click: reported to the field, not to the dispatcher.
  if (event->button() == Qt::LeftButton && options_.onDoubleClick)
    options_.onDoubleClick(*control_);
  QLineEdit::mouseDoubleClickEvent(event);
}

}  // namespace vellumor
