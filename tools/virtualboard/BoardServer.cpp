#include "BoardServer.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "BoardLeds.h"

namespace vellumor::board {

struct BoardServer::Client {
  QLocalSocket* socket = nullptr;
  ReportStreamDecoder decoder;
};

BoardServer::BoardServer(QString folder, QString name, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), name_(std::move(name)) {
  SetIdentity(kStandardBoard.vendorId, kStandardBoard.productId, 0x0100);
}

BoardServer::~BoardServer() { Unplug(); }

void BoardServer::SetIdentity(uint16_t vendor, uint16_t product, uint16_t version) {
  greeting_ = QStringLiteral("HID %1 %2 %3\n")
                  .arg(vendor, 4, 16, QLatin1Char('0'))
                  .arg(product, 4, 16, QLatin1Char('0'))
                  .arg(version, 4, 16, QLatin1Char('0'))
                  .toLatin1();
}

QString BoardServer::SocketPath() const { return QDir(folder_).filePath(name_); }

bool BoardServer::IsPlugged() const { return server_ != nullptr; }

bool BoardServer::Plug(QString* error) {
  if (server_ != nullptr) return true;
  if (!QDir().mkpath(folder_)) {
    if (error) *error = QStringLiteral("cannot create the folder %1").arg(folder_);
    return false;
  }
  const QString path = SocketPath();
  if (QFileInfo::exists(path)) {
    // A live board answers; a socket file left by a board that died does not.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) {
      if (error) *error = QStringLiteral("another board is listening on %1").arg(path);
      return false;
    }
    QLocalServer::removeServer(path);
  }
  auto* server = new QLocalServer(this);
  if (!server->listen(path)) {
    if (error) *error = QStringLiteral("cannot listen on %1: %2").arg(path, server->errorString());
    delete server;
    return false;
  }
  connect(server, &QLocalServer::newConnection, this, &BoardServer::Accept);
  server_ = server;
  emit pluggedChanged(true);
  return true;
}

void BoardServer::Unplug() {
  if (server_ == nullptr) return;
  server_->close();  // also removes the socket file
  delete server_;
  server_ = nullptr;
  const auto clients = clients_;
  clients_.clear();
  for (Client* client : clients) {
    client->socket->disconnect(this);
    client->socket->abort();
    client->socket->deleteLater();
    delete client;
  }
  emit connectionsChanged(0);
  emit pluggedChanged(false);
}

void BoardServer::Accept() {
  while (server_ != nullptr && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    auto* client = new Client;
    client->socket = socket;
    clients_.push_back(client);
    connect(socket, &QLocalSocket::readyRead, this, [this, client] { Read(client); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket); });
    socket->write(greeting_);
    socket->flush();
    emit connectionsChanged(ConnectionCount());
  }
}

void BoardServer::Read(Client* client) {
  const QByteArray bytes = client->socket->readAll();
  const auto reports =
      client->decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
  for (const auto& report : reports) emit reportReceived(report);
}

void BoardServer::Drop(QLocalSocket* socket) {
  for (int i = 0; i < clients_.size(); ++i) {
    if (clients_[i]->socket == socket) {
      Read(clients_[i]);  // reports that arrived just before the host hung up still count
      socket->disconnect(this);
      delete clients_[i];
      clients_.remove(i);
      socket->deleteLater();
      emit connectionsChanged(ConnectionCount());
      return;
    }
  }
}

QString DefaultBoardFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) {
    return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("vellumor-board"));
  }
  return QStringLiteral("/tmp/vellumor-board-%1").arg(getuid());
}

}  // namespace vellumor::board
