// BoardServer: the board's end of a simulated-board socket.
//
// While plugged in it listens on a Unix stream socket "<folder>/<name>" (the name ends in
// ".sock", which is how the program's simulated-board backend recognises an interface), greets
// every connection with "HID 1d34 0013 0100\n" and reads the length-prefixed reports that
// follow. Unplugging closes every connection and removes the socket file, so the program's next
// write fails and its enumeration no longer finds the board; plugging in again recreates it.
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace vellumor::board {

class BoardServer : public QObject {
  Q_OBJECT

 public:
  BoardServer(QString folder, QString name, QObject* parent = nullptr);
  ~BoardServer() override;

  // The identity sent in the greeting line.
  void SetIdentity(uint16_t vendor, uint16_t product, uint16_t version);

  // Creates the folder if needed and starts listening. Refuses (false, `error` says why) when
  // another board is already listening on the same path; a stale socket file is replaced.
  bool Plug(QString* error);
  // Closes every connection and removes the socket file. Does nothing while unplugged.
  void Unplug();

  bool IsPlugged() const;
  int ConnectionCount() const { return static_cast<int>(clients_.size()); }
  QString SocketPath() const;
  QString Folder() const { return folder_; }

 signals:
  void reportReceived(const std::vector<uint8_t>& report);
  void connectionsChanged(int count);
  void pluggedChanged(bool plugged);

 private:
  struct Client;
  void Accept();
  void Read(Client* client);
  void Drop(QLocalSocket* socket);

  QString folder_;
  QString name_;
  QByteArray greeting_;
  QLocalServer* server_ = nullptr;
  QVector<Client*> clients_;
};

// The folder used when none is given: $XDG_RUNTIME_DIR/vellumor-board, else
// /tmp/vellumor-board-<uid>.
QString DefaultBoardFolder();

}  // namespace vellumor::board
