// The virtual board as the program's simulated-board backend meets it: the greeting line, the
// length-prefixed reports, and unplugging that makes the socket unreachable until it is plugged
// in again. Drives the real BoardServer and BoardWindow through a plain client socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "BoardGeometry.h"
#include "BoardLeds.h"
#include "BoardServer.h"
#include "BoardWindow.h"
#include "LedText.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"

// Fontconfig keeps its configuration cache allocated until the process ends; the leak checker
// of sanitizer builds is told about that one library only.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace vellumor::board {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "vellumor_virtual_board_tests";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroying it after the tests tears Qt's font caches down
  // in the wrong order.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A host-side connection, non-blocking so that the test thread keeps serving the board's
// event loop while it waits.
class HostConnection {
 public:
  explicit HostConnection(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~HostConnection() { ::close(fd_); }

  bool Connected() const { return connected_; }

  // The greeting line, read while the board's events are processed; empty after 2 s.
  std::string ReadLine() {
    std::string line;
    (void)QTest::qWaitFor(
        [&] {
          char c;
          while (::recv(fd_, &c, 1, MSG_DONTWAIT) == 1) {
            line.push_back(c);
            if (c == '\n') return true;
          }
          return false;
        },
        2000);
    return line;
  }

  bool Send(const uint8_t* report, size_t length) {
    std::string bytes;
    bytes.push_back(static_cast<char>(length & 0xFF));
    bytes.push_back(static_cast<char>(length >> 8));
    bytes.append(reinterpret_cast<const char*>(report), length);
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // True once the board has closed its end.
  bool WaitClosed() {
    return QTest::qWaitFor(
        [&] {
          char c;
          return ::recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
        },
        2000);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class VirtualBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(folder_.isValid());
    server_ =
        std::make_unique<BoardServer>(folder_.path() + "/board", QStringLiteral("board.sock"));
    window_ = std::make_unique<BoardWindow>(*server_);
    QString error;
    ASSERT_TRUE(server_->Plug(&error)) << error.toStdString();
  }

  std::string SocketPath() const { return server_->SocketPath().toStdString(); }

  void SendFrame(HostConnection& host, const Frame& frame, uint8_t brightness) {
    for (const auto& report : EncodeDeviceReports(frame, brightness)) {
      ASSERT_TRUE(host.Send(report.data(), report.size()));
    }
  }

  bool WaitForFrames(uint64_t count) {
    return QTest::qWaitFor([&] { return window_->Model().FrameCount() >= count; }, 2000);
  }

  QTemporaryDir folder_;
  std::unique_ptr<BoardServer> server_;
  std::unique_ptr<BoardWindow> window_;
};

TEST_F(VirtualBoardTest, GreetsAsTheBoardAndShowsWhatTheHostSends) {
  HostConnection host(SocketPath());
  ASSERT_TRUE(host.Connected());
  EXPECT_EQ(host.ReadLine(), "HID 1d34 0013 0100\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->ConnectionCount() == 1; }, 2000));

  Frame frame{};
  frame[3 * kFrameRows + 0] = 1;  // bottom left
  SendFrame(host, frame, 1);
  const uint8_t probe[] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(host.Send(probe, sizeof probe));
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Model().ProbeCount() == 1; }, 2000));
  EXPECT_EQ(window_->Model().Leds(), frame) << "the probe must not light rows 0 and 1";
  EXPECT_EQ(window_->Model().LastBrightness(), 1);
}

TEST_F(VirtualBoardTest, UnpluggedBoardCannotBeReachedUntilPluggedInAgain) {
  auto host = std::make_unique<HostConnection>(SocketPath());
  ASSERT_TRUE(host->Connected());
  ASSERT_EQ(host->ReadLine(), "HID 1d34 0013 0100\n");

  window_->TogglePlug();
  EXPECT_FALSE(server_->IsPlugged());
  EXPECT_TRUE(host->WaitClosed()) << "the open connection must end";
  EXPECT_FALSE(QFileInfo::exists(server_->SocketPath())) << "enumeration must not find it";
  EXPECT_FALSE(HostConnection(SocketPath()).Connected());

  window_->TogglePlug();
  ASSERT_TRUE(server_->IsPlugged());
  HostConnection again(SocketPath());
  ASSERT_TRUE(again.Connected());
  EXPECT_EQ(again.ReadLine(), "HID 1d34 0013 0100\n");
  Frame frame{};
  frame[23 * kFrameRows + 6] = 1;
  SendFrame(again, frame, 2);
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(window_->Model().Leds(), frame);
}

TEST_F(VirtualBoardTest, RefusesToTakeOverALiveBoardButReplacesAStaleSocket) {
  BoardServer second(server_->Folder(), QStringLiteral("board.sock"));
  QString error;
  EXPECT_FALSE(second.Plug(&error));
  EXPECT_TRUE(error.contains(QStringLiteral("another board"))) << error.toStdString();

  // A socket file nobody listens on, as a crashed board leaves it.
  const std::string stale = (server_->Folder() + "/stale.sock").toStdString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  BoardServer revived(server_->Folder(), QStringLiteral("stale.sock"));
  EXPECT_TRUE(revived.Plug(&error)) << error.toStdString();
  HostConnection host(stale);
  EXPECT_TRUE(host.Connected());
}

// The program's own device link finds the virtual board, writes to it, loses it when it is
// unplugged and finds it again when it is plugged back in. The device calls block (they wait
// for the greeting), so they run on a thread of their own while this one serves the board.
TEST_F(VirtualBoardTest, TheProgramsDeviceLinkDrivesIt) {
  HidDevice device(std::make_unique<SimulatedHidBackend>(server_->Folder().toStdString()));
  const auto onDevice = [&](auto call) {
    auto result = std::async(std::launch::async, call);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        5000));
    return result.get();
  };
  Frame frame{};
  frame[3 * kFrameRows + 0] = 1;
  const auto reports = EncodeDeviceReports(frame, 1);
  const auto sendFrame = [&] {
    bool all = true;
    for (const auto& report : reports) all = device.Write(report.data(), report.size()) && all;
    return all;
  };

  ASSERT_TRUE(
      onDevice([&] { return device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0); }));
  EXPECT_EQ(device.VersionNumber(), 0x0100);
  EXPECT_TRUE(onDevice(sendFrame));
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(window_->Model().Leds(), frame);

  window_->TogglePlug();
  EXPECT_FALSE(onDevice([&] { return device.IsPresent(); }));
  EXPECT_FALSE(onDevice(sendFrame));

  window_->TogglePlug();
  const uint8_t probe[] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  onDevice([&] { return device.Write(probe, sizeof probe); });  // fails, reopens, retries
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->Model().ProbeCount() == 1; }, 2000));
  EXPECT_TRUE(onDevice([&] { return device.IsPresent(); }));
  EXPECT_TRUE(onDevice(sendFrame));
  EXPECT_TRUE(WaitForFrames(2));
}

// Shows a message the way the program scrolls it and, when VELLUMOR_SCREENSHOT_DIR is set,
// saves the window as virtual-board.png there (the README's picture).
TEST_F(VirtualBoardTest, DrawsTheTextTheRightWayUp) {
  HostConnection host(SocketPath());
  ASSERT_TRUE(host.Connected());
  ASSERT_FALSE(host.ReadLine().empty());

  const Frame frame = TextFrame("HELLO", 0);
  SendFrame(host, TextFrame("HE", 5), 1);
  SendFrame(host, frame, 1);
  const uint8_t probe[] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(host.Send(probe, sizeof probe));
  QTest::qWait(100);  // so that the probe lamp shows an interval, as it does beside the program
  ASSERT_TRUE(host.Send(probe, sizeof probe));
  ASSERT_TRUE(WaitForFrames(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Model().ProbeCount() == 2; }, 2000));
  EXPECT_EQ(window_->Model().Leds(), frame);

  window_->show();
  const QImage image = window_->grab().toImage();
  // Bottom-left LED of "H" lit, the LED to its right dark (the H's bar is at mid height).
  const BoardView* view = window_->View();
  const QPoint origin = view->mapTo(window_.get(), QPoint(0, 0));
  const auto ledColour = [&](int x, int y) {
    return image.pixelColor(origin + QPoint(18 + 14 + x * 26 + 13, 18 + 14 + y * 26 + 13));
  };
  EXPECT_GT(ledColour(0, 6).red(), 200) << "H's left stroke, bottom row";
  EXPECT_LT(ledColour(1, 6).red(), 120) << "inside the H, bottom row";
  EXPECT_GT(ledColour(1, 3).red(), 200) << "H's bar";

  const QByteArray dir = qgetenv("VELLUMOR_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    ASSERT_TRUE(image.save(QDir(QString::fromLocal8Bit(dir)).filePath("virtual-board.png")));
  }
}

// Three boards in one window, each on its own socket: each shows what its own host sends, in its
// own place left to right; the digit keys' toggle unplugs one board only and U all of them.
TEST(VirtualBoardsTest, StandSideBySideEachOnItsOwnSocket) {
  App();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  std::vector<std::unique_ptr<BoardServer>> servers;
  std::vector<BoardServer*> boards;
  for (const char* name : {"board1.sock", "board2.sock", "board3.sock"}) {
    servers.push_back(std::make_unique<BoardServer>(folder.path(), QString::fromLatin1(name)));
    boards.push_back(servers.back().get());
    QString error;
    ASSERT_TRUE(servers.back()->Plug(&error)) << error.toStdString();
  }
  BoardWindow window(boards);
  ASSERT_EQ(window.BoardCount(), 3);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Vellumor virtual board (3 boards)"));

  // "HEL", "LO " and " !" across the three: each board its own text.
  const char* texts[] = {"HEL", "LO", "!"};
  std::vector<std::unique_ptr<HostConnection>> hosts;
  for (int i = 0; i < 3; ++i) {
    hosts.push_back(std::make_unique<HostConnection>(
        boards[static_cast<size_t>(i)]->SocketPath().toStdString()));
    ASSERT_TRUE(hosts.back()->Connected());
    ASSERT_EQ(hosts.back()->ReadLine(), "HID 1d34 0013 0100\n");
  }
  for (int i = 0; i < 3; ++i) {
    for (const auto& report : EncodeDeviceReports(TextFrame(texts[i], 0), 1)) {
      ASSERT_TRUE(hosts[static_cast<size_t>(i)]->Send(report.data(), report.size()));
    }
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window.Model(0).FrameCount() == 1 && window.Model(1).FrameCount() == 1 &&
               window.Model(2).FrameCount() == 1;
      },
      2000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window.Model(i).Leds(), TextFrame(texts[i], 0)) << i;

  window.show();
  const QImage image = window.grab().toImage();
  const BoardGeometry geometry = GeometryFor(3);
  EXPECT_EQ(window.View(1)->mapTo(&window, QPoint(0, 0)),
            QPoint(BoardLeft(geometry, 1), kWindowMargin))
      << "the tests that read a grab find the boards where BoardGeometry.h says";
  const auto led = [&](int board, int x, int y) {
    return image.pixelColor(BoardLeft(geometry, board) + geometry.LedCentreX(x),
                            kWindowMargin + geometry.LedCentreY(y));
  };
  for (int i = 0; i < 3; ++i) {
    const Frame frame = TextFrame(texts[i], 0);
    for (int x = 0; x < 21; ++x) {
      for (int y = 0; y < 7; ++y) {
        const bool lit = frame[(kFirstDisplayColumn + x) * kFrameRows + 6 - y] != 0;
        const int red = led(i, x, y).red();
        EXPECT_TRUE(lit ? red > 150 : red < 110)
            << "board " << i << " LED " << x << "," << y << " red " << red;
      }
    }
  }

  window.TogglePlug(1);
  EXPECT_TRUE(boards[0]->IsPlugged());
  EXPECT_FALSE(boards[1]->IsPlugged());
  EXPECT_TRUE(boards[2]->IsPlugged());
  EXPECT_TRUE(hosts[1]->WaitClosed());
  EXPECT_EQ(window.Model(0).Leds(), TextFrame(texts[0], 0)) << "the others keep their picture";
  window.TogglePlugAll();  // one is plugged in: every board goes
  for (BoardServer* board : boards) EXPECT_FALSE(board->IsPlugged());
  window.TogglePlugAll();
  for (BoardServer* board : boards) EXPECT_TRUE(board->IsPlugged());
}

}  // namespace
}  // namespace vellumor::board
