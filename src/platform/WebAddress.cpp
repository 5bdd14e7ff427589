#include "platform/WebAddress.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/CodePage.h"

namespace vellumor {
namespace {

WebAddressOpener& Opener() {
  static WebAddressOpener opener;
  return opener;
}

}  // namespace

bool IsOpenableWebAddress(std::string_view cp1252Text) {
  if (cp1252Text.empty()) return false;
  for (char c : cp1252Text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  const QUrl url(QString::fromStdString(Utf8FromCp1252(cp1252Text)), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !url.host().isEmpty();
  }
  return false;
}

bool OpenWebAddress(std::string_view cp1252Text) {
  if (!IsOpenableWebAddress(cp1252Text)) return false;
  const std::string utf8 = Utf8FromCp1252(cp1252Text);
  if (Opener()) {
    Opener()(utf8);
  } else {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(utf8), QUrl::StrictMode));
  }
  return true;
}

void SetWebAddressOpener(WebAddressOpener opener) { Opener() = std::move(opener); }

}  // namespace vellumor
