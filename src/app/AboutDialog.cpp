#include "app/AboutDialog.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/DialogUnits.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/WebAddress.h"
#include "ui/Skin.h"

namespace vellumor {

namespace {

const QColor kLineBackground(229, 24, 53);

// DejaVu Sans from its file, so the card looks the same whatever fonts the desktop has.
QFont CardFont(int pixelHeight) {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
  }();
  QFont font(family);
  font.setPixelSize(pixelHeight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* owner, std::string programFolder, int32_t& pressed)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      programFolder_(std::move(programFolder)),
      pressed_(pressed) {
  setWindowTitle(QString::fromStdString(Utf8FromCp1252(Key("AboutDialogTitle"))));
  setFixedSize(kCardWidth, kCardHeight);
  PlaceDialog(*this, owner, 25, 50);
}

int AboutDialog::VersionX(int characters) {
  return static_cast<int>((348 - 7.5 * characters) * 0.5);
}

int AboutDialog::NoticeX(int characters) { return (348 - 5 * characters) / 2; }

QString AboutDialog::VersionText() const {
  return QString::fromStdString(Utf8FromCp1252(Key("SoftwareVersion")));
}

QString AboutDialog::NoticeText() const {
  return QString::fromStdString(Utf8FromCp1252(Key("CopyRight")));
}

std::string AboutDialog::Key(const char* name) const {
  IniFile ini;
  ini.Load(JoinPath(programFolder_, "LED.ini"));
  return ini.Get("LocalInformation", name);
}

QRect AboutDialog::DrawLine(QPainter& painter, const std::string& cp1252, int x, int y, QFont font,
                            double characterWidth) {
  if (cp1252.empty()) return {};
  const QString text = QString::fromStdString(Utf8FromCp1252(cp1252));
  // Stretch the face so that the line is as wide as characters of the given width would make
  // it; the centring above assumes that width.
  const int natural = QFontMetrics(font).horizontalAdvance(text);
  const double wanted = characterWidth * static_cast<double>(cp1252.size());
  if (natural > 0) {
    font.setStretch(qBound(25, static_cast<int>(std::lround(100.0 * wanted / natural)), 400));
  }
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QRect box(x, y, metrics.horizontalAdvance(text), metrics.height());
  painter.fillRect(box, kLineBackground);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
  return box;
}

void AboutDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A missing picture leaves the card white; the lines are drawn all the same.
  painter.fillRect(rect(), Qt::white);
  DrawSkinBitmap(painter, "About Background.bmp", 0, 0, kCardWidth, kCardHeight);
  const std::string version = Key("SoftwareVersion");
  versionBox_ = DrawLine(painter, version, VersionX(static_cast<int>(version.size())), kVersionY,
                         CardFont(14), 7.5);
  const std::string notice = Key("CopyRight");
  noticeBox_ = DrawLine(painter, notice, NoticeX(static_cast<int>(notice.size())), kNoticeY,
                        CardFont(12), 5.0);
}

void AboutDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = 1;
}

void AboutDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Qt hands the release to the pressed widget wherever it happens; only one on the card counts.
  if (!rect().contains(event->position().toPoint())) return;
  if (pressed_ == 1) {
    OpenWebAddress(Key("CompanyWebsite"));
    pressed_ = 0;
  }
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    done(1);
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vellumor
