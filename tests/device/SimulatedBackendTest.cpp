// The simulated-board backend against the board side in support/SimulatedBoard.h: the socket
// protocol the end-to-end tests and the virtual board rely on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "support/SimulatedBoard.h"

namespace vellumor {
namespace {

using testing::SimulatedBoard;
using namespace std::chrono_literals;

// Generous: only a hang exceeds it.
constexpr auto kHangBound = 5s;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// A socket file that is bound and listening but never accepts: connecting succeeds and no line
// ever comes.
class SilentListener {
 public:
  explicit SilentListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~SilentListener() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

 private:
  std::string path_;
  int fd_;
};

TEST(SimulatedHidBackendTest, ChosenByTheEnvironmentVariable) {
  SimulatedBoard board;
  const char* saved = std::getenv("VELLUMOR_HID_SOCKETS");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("VELLUMOR_HID_SOCKETS", board.Folder().c_str(), 1);
  auto backend = CreateHidBackend();
  EXPECT_NE(dynamic_cast<SimulatedHidBackend*>(backend.get()), nullptr);
  EXPECT_EQ(backend->Enumerate(), std::vector<std::string>{board.SocketPath()});
  ::setenv("VELLUMOR_HID_SOCKETS", "", 1);  // empty: the system's HID stack
  EXPECT_EQ(dynamic_cast<SimulatedHidBackend*>(CreateHidBackend().get()), nullptr);
  if (saved != nullptr) {
    ::setenv("VELLUMOR_HID_SOCKETS", previous.c_str(), 1);
  } else {
    ::unsetenv("VELLUMOR_HID_SOCKETS");
  }
}

TEST(SimulatedHidBackendTest, ParseHelloAcceptsOnlyTheExactLine) {
  struct Case {
    std::string line;
    bool valid;
    uint16_t vendor = 0, product = 0, version = 0;
  };
  const std::vector<Case> cases = {
      {"HID 1d34 0013 0100\n", true, 0x1D34, 0x0013, 0x0100},
      {"HID 0000 0000 0000\n", true, 0, 0, 0},
      {"HID ffff abcd 9a0f\n", true, 0xFFFF, 0xABCD, 0x9A0F},
      {"HID 1D34 0013 0100\n", false},    // upper-case hex
      {"HID 1d34 0013 0100", false},      // no newline
      {"HID 1d34 0013 0100\r\n", false},  // CR
      {"HID 1d34 0013 010\n", false},     // three digits
      {"HID 1d34 0013 01000\n", false},   // five digits
      {"hid 1d34 0013 0100\n", false},
      {"HID 1d34-0013 0100\n", false},
      {"HID  1d34 0013 010\n", false},
      {"HID 1d3g 0013 0100\n", false},
      {"HID +d34 0013 0100\n", false},
      {std::string("HID 1d34\0000013 0100\n", 19), false},
      {"\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint16_t vendor = 1;
    uint16_t product = 2;
    uint16_t version = 3;
    EXPECT_EQ(SimulatedHidBackend::ParseHello(c.line, vendor, product, version), c.valid);
    if (c.valid) {
      EXPECT_EQ(vendor, c.vendor);
      EXPECT_EQ(product, c.product);
      EXPECT_EQ(version, c.version);
    }
  }
}

TEST(SimulatedHidBackendTest, EnumeratesSocketsEndingInDotSockInByteOrder) {
  SimulatedBoard b(0x1D34, 0x0013, 0x0001);
  const std::string dir = b.Folder();
  SimulatedBoard a(dir, "A.sock");
  SimulatedBoard high(dir, "\xc3\xa9.sock");  // bytes above 0x7F sort last
  SimulatedBoard dotted(dir, "a.b.sock");
  SimulatedBoard wrongSuffix(dir, "c.socket");
  std::ofstream(dir + "/plain.sock") << "not a socket";
  const std::vector<std::string> expected = {dir + "/A.sock", dir + "/a.b.sock",
                                             dir + "/board.sock", dir + "/\xc3\xa9.sock"};
  EXPECT_EQ(SimulatedHidBackend(dir).Enumerate(), expected);
  EXPECT_TRUE(SimulatedHidBackend(dir + "/missing").Enumerate().empty());
}

TEST(SimulatedHidBackendTest, OpenReadsTheIdentityFromTheBoardsLine) {
  SimulatedBoard board(0x1D34, 0x0013, 0x0a0b);
  SimulatedHidBackend backend(board.Folder());
  auto handle = backend.OpenPath(board.SocketPath());
  ASSERT_NE(handle, nullptr);
  uint16_t vendor = 0, product = 0, version = 0;
  ASSERT_TRUE(handle->GetAttributes(vendor, product, version));
  EXPECT_EQ(vendor, 0x1D34);
  EXPECT_EQ(product, 0x0013);
  EXPECT_EQ(version, 0x0a0b);
  uint16_t input = 0, output = 0;
  ASSERT_TRUE(handle->GetReportLengths(input, output));
  EXPECT_EQ(input, 9);
  EXPECT_EQ(output, 9);
  EXPECT_TRUE(handle->IsAlive());

  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  EXPECT_EQ(device.VersionNumber(), 0x0a0b);
  EXPECT_EQ(device.OutputReportLength(), 9);
  EXPECT_TRUE(device.IsPresent());
}

TEST(SimulatedHidBackendTest, InterfacesThatGiveNoValidLineCannotBeOpened) {
  SimulatedBoard board;
  SimulatedHidBackend backend(board.Folder());
  const std::vector<std::string> badLines = {
      "HID 1D34 0013 0100\n",   // upper case
      "HID 1d34 0013\n",        // ends early: refused at once
      "HID 1d34 0013 0100 \n",  // too long
      "garbage that goes on and on and on\n",
      "HID 1d34 0013 0100",  // never finished: the 200 ms pass
      "",                    // silent: the 200 ms pass
  };
  for (const std::string& line : badLines) {
    SCOPED_TRACE(line);
    board.SetHello(line);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(backend.OpenPath(board.SocketPath()), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
  }
  // A board that connects but never sends: the same timeout, and the device stays closed.
  SilentListener silent(board.Folder() + "/silent.sock");
  EXPECT_EQ(backend.OpenPath(board.Folder() + "/silent.sock"), nullptr);

  board.SetHello("HID 1d34 0013 0100\n");
  EXPECT_NE(backend.OpenPath(board.SocketPath()), nullptr);
}

TEST(SimulatedHidBackendTest, RefusedOrMissingSocketsCannotBeOpened) {
  SimulatedBoard board;
  SimulatedHidBackend backend(board.Folder());
  board.Unplug(false);  // the file stays: the connection is refused
  EXPECT_EQ(backend.Enumerate().size(), 1u);
  EXPECT_EQ(backend.OpenPath(board.SocketPath()), nullptr);
  board.Unplug(true);
  EXPECT_EQ(backend.OpenPath(board.SocketPath()), nullptr);
  EXPECT_EQ(backend.OpenPath(board.Folder() + "/" + std::string(200, 'x') + ".sock"), nullptr);
  board.Plug();
  EXPECT_NE(backend.OpenPath(board.SocketPath()), nullptr);
}

TEST(SimulatedHidBackendTest, ReportsArriveFramedWithTheirLength) {
  SimulatedBoard board;
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  const std::vector<std::vector<uint8_t>> reports = {
      Bytes({0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      Bytes({0x00}),
      std::vector<uint8_t>(300, 0x5A),  // a length above 255 uses the high byte
      Bytes({0x00, 0x02, 0x06, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}),
  };
  for (const auto& r : reports) EXPECT_TRUE(device.Write(r.data(), r.size()));
  ASSERT_TRUE(board.WaitForReports(reports.size()));
  const auto received = board.Reports();
  ASSERT_EQ(received.size(), reports.size());
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(received[i].bytes, reports[i]) << i;
    EXPECT_EQ(received[i].connection, 1);
  }
  EXPECT_LE(received.front().arrival, received.back().arrival);
}

TEST(SimulatedHidBackendTest, UnplugFailsWritesAndPresenceWithoutSigpipeAndReplugIsFound) {
  // With the default action a SIGPIPE would end the test program.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  SimulatedBoard board;
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  const uint8_t probe[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

  board.Unplug();
  EXPECT_FALSE(device.Write(probe, sizeof probe));
  EXPECT_FALSE(device.IsPresent());

  board.Plug();
  EXPECT_FALSE(device.Write(probe, sizeof probe));  // found again on the retry
  ASSERT_TRUE(board.WaitForReports(1));
  EXPECT_TRUE(device.IsPresent());
  // Presence alone notices an unplug too, before any write.
  board.Unplug(false);
  EXPECT_FALSE(device.IsPresent());
  EXPECT_FALSE(device.Write(probe, sizeof probe));  // refused: still closed

  board.Plug();
  board.ClearReports();
  EXPECT_FALSE(device.Write(probe, sizeof probe));
  ASSERT_TRUE(board.WaitForReports(1));
  EXPECT_EQ(board.Reports()[0].connection, board.ConnectionCount());
  EXPECT_TRUE(device.Write(probe, sizeof probe));
  EXPECT_TRUE(device.IsPresent());
  ASSERT_TRUE(board.WaitForReports(2));
  std::signal(SIGPIPE, previous);
}

TEST(SimulatedHidBackendTest, PresenceDoesNotBlockOrConsumeWhileTheBoardIsQuiet) {
  SimulatedBoard board;
  SimulatedHidBackend backend(board.Folder());
  auto handle = backend.OpenPath(board.SocketPath());
  ASSERT_NE(handle, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(handle->IsAlive());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
  board.Unplug();
  EXPECT_FALSE(handle->IsAlive());
  const uint8_t report[9] = {};
  EXPECT_FALSE(handle->Write(report, sizeof report));
}

}  // namespace
}  // namespace vellumor
