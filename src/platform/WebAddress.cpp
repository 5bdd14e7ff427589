#include "platform/WebAddress.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "platform/CodePage.h"

namespace vellumor {
namespace {

WebAddressOpener& Opener() {
  static WebAddressOpener opener;
  return opener;
}

// A mailto address keeps only the fields a mail is written with; anything else (attach=, a
// mail client's own extensions) could make the client pick up a file or act on its own.
QUrl WithMailFieldsOnly(QUrl url) {
  if (url.scheme().toLower() != QLatin1String("mailto") || !url.hasQuery()) return url;
  const QUrlQuery query(url);
  QUrlQuery kept;
  for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
    const QString key = QUrl::fromPercentEncoding(item.first.toLatin1()).toLower();
    if (key == QLatin1String("subject") || key == QLatin1String("body") ||
        key == QLatin1String("cc") || key == QLatin1String("bcc")) {
      kept.addQueryItem(item.first, item.second);
    }
  }
  if (kept.isEmpty()) {
    url.setQuery(QString());
  } else {
    url.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  return url;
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
  const QUrl given(QString::fromStdString(utf8), QUrl::StrictMode);
  const QUrl url = WithMailFieldsOnly(given);
  if (Opener()) {
    Opener()(url == given ? utf8 : url.toString(QUrl::FullyEncoded).toStdString());
  } else {
    QDesktopServices::openUrl(url);
  }
  return true;
}

void SetWebAddressOpener(WebAddressOpener opener) { Opener() = std::move(opener); }

}  // namespace vellumor
