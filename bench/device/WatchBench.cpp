// What an absent-board tick costs on a desktop full of other HID devices, with a fake sysfs.
//
// The benchmark puts itself in a mount namespace of its own (as root; otherwise in a user
// namespace that maps the caller to root), mounts a tmpfs over /sys and one over /dev, and
// starts itself again with FakeSysfsShim preloaded, which makes libudev take that tmpfs for
// sysfs and counts every open of a /dev/hidraw* node. It then builds /sys/class/hidraw with 0,
// 4 and 16 foreign USB HID devices (vendor, product, interface and HID attributes as the kernel
// lists them, a /dev/hidrawN node each) and runs the connection monitor's absent-board tick
// (the probe write, its failed reopen, the presence check) against the hidapi backend:
//
//   watch:       the program's backend (board search by enumerated IDs, list kept until a
//                hidraw node changes);
//   every tick:  every interface listed and opened on each tick, as the device link did before,
//                for comparison.
//
// Reported: the process CPU time of one tick (median over batches), its ratio to the same tick
// with no foreign device, and the hidraw nodes opened per tick. Finally a board is plugged in
// (its sysfs entries, then its node, in the kernel's order) and the number of ticks until its
// node is opened is counted.
//
//   build/bench/device/vellumor_device_watch_bench [--batches N]
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/HidDevice.h"
#include "device/HidapiBackend.h"
#include "model/BoardModel.h"

namespace {

namespace fs = std::filesystem;
using namespace vellumor;

constexpr const char* kShimName = "libvellumor_fake_sysfs_shim.so";
constexpr uint8_t kProbe[9] = {0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0};  // the monitor's probe report

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int EnterNamespace(char** argv) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      std::fprintf(stderr,
                   "cannot make a mount namespace (neither as root nor in a user namespace): %s\n",
                   std::strerror(errno));
      return 2;
    }
    WriteText("/proc/self/setgroups", "deny");
    WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("vellumor-sysfs", "/sys", "tmpfs", 0, "mode=0755") != 0 ||
      ::mount("vellumor-dev", "/dev", "tmpfs", 0, "mode=0755") != 0) {
    std::fprintf(stderr, "cannot mount the fake /sys and /dev: %s\n", std::strerror(errno));
    return 2;
  }
  struct stat sys {};
  if (::stat("/sys", &sys) != 0) return 2;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string shim = (self.parent_path() / kShimName).string();
  if (!fs::exists(shim)) {
    std::fprintf(stderr, "the shim %s is missing (build the vellumor_device_watch_bench target)\n",
                 shim.c_str());
    return 2;
  }
  ::setenv("VELLUMOR_FAKE_SYSFS_DEV", std::to_string(static_cast<long long>(sys.st_dev)).c_str(),
           1);
  ::setenv("LD_PRELOAD", shim.c_str(), 1);
  ::execv(self.c_str(), argv);
  std::fprintf(stderr, "cannot start again in the namespace: %s\n", std::strerror(errno));
  return 2;
}

std::string Hex4(unsigned value, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value & 0xFFFFu);
  return text;
}

void ClearFolder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

bool useCharacterNodes = true;

// One USB HID device with one interface and its hidraw node, laid out as the kernel does.
void AddDevice(int n, uint16_t vendor, uint16_t product) {
  const std::string port = "1-" + std::to_string(n + 1);
  const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + port;
  const std::string interface = usb + "/" + port + ":1.0";
  const std::string hid = interface + "/0003:" + Hex4(vendor, true) + ":" + Hex4(product, true) +
                          "." + Hex4(static_cast<unsigned>(n + 1), true);
  const std::string name = "hidraw" + std::to_string(n);
  const std::string raw = hid + "/hidraw/" + name;
  fs::create_directories(raw);

  WriteText(usb + "/uevent", "MAJOR=189\nMINOR=" + std::to_string(n) + "\nDEVNAME=bus/usb/001/" +
                                 std::to_string(100 + n) + "\nDEVTYPE=usb_device\nDRIVER=usb\n");
  WriteText(usb + "/idVendor", Hex4(vendor, false) + "\n");
  WriteText(usb + "/idProduct", Hex4(product, false) + "\n");
  WriteText(usb + "/bcdDevice", "0100\n");
  WriteText(usb + "/manufacturer", "Maker " + std::to_string(n) + "\n");
  WriteText(usb + "/product", "Device " + std::to_string(n) + "\n");
  WriteText(usb + "/serial", "SN" + std::to_string(n) + "\n");
  fs::create_symlink("/sys/bus/usb", usb + "/subsystem");

  WriteText(interface + "/uevent", "DEVTYPE=usb_interface\nDRIVER=usbhid\nINTERFACE=3/1/1\n");
  WriteText(interface + "/bInterfaceNumber", "00\n");
  fs::create_symlink("/sys/bus/usb", interface + "/subsystem");

  WriteText(hid + "/uevent", "DRIVER=hid-generic\nHID_ID=0003:0000" + Hex4(vendor, true) + ":0000" +
                                 Hex4(product, true) + "\nHID_NAME=Maker " + std::to_string(n) +
                                 " Device\nHID_PHYS=usb-0000:00:14.0-" + std::to_string(n + 1) +
                                 "/input0\nHID_UNIQ=SN" + std::to_string(n) + "\n");
  // A keyboard's descriptor: usage page 1, usage 6, one input and one output report.
  static const unsigned char kDescriptor[] = {
      0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
      0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08,
      0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0xC0};
  WriteText(hid + "/report_descriptor",
            std::string(reinterpret_cast<const char*>(kDescriptor), sizeof kDescriptor));
  fs::create_symlink("/sys/bus/hid", hid + "/subsystem");

  WriteText(raw + "/uevent", "MAJOR=243\nMINOR=" + std::to_string(n) + "\nDEVNAME=" + name + "\n");
  WriteText(raw + "/dev", "243:" + std::to_string(n) + "\n");
  fs::create_symlink("/sys/class/hidraw", raw + "/subsystem");
  fs::create_symlink(hid, raw + "/device");
  fs::create_symlink(raw, "/sys/class/hidraw/" + name);

  // The node last, as the kernel creates it after the sysfs entries. It behaves as /dev/null:
  // it opens, but is no hidraw device, so hidapi closes it again at once.
  const std::string node = "/dev/" + name;
  if (!useCharacterNodes || ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    useCharacterNodes = false;
    WriteText(node, "");
    ::chmod(node.c_str(), 0666);
  }
}

void BuildTree(int foreign) {
  ClearFolder("/sys");
  ClearFolder("/dev");
  for (const char* folder : {"/sys/class/hidraw", "/sys/bus/hid/devices", "/sys/bus/usb/devices",
                             "/sys/devices/pci0000:00/0000:00:14.0/usb1"}) {
    fs::create_directories(folder);
  }
  // A receiver, a keyboard, a security key and a game controller, over and over.
  static const uint16_t kIds[][2] = {
      {0x046D, 0xC52B}, {0x04D9, 0x0169}, {0x1050, 0x0407}, {0x054C, 0x09CC}};
  for (int n = 0; n < foreign; ++n) AddDevice(n, kIds[n % 4][0], kIds[n % 4][1]);
}

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int (*hidrawOpens)() = nullptr;

void Tick(HidDevice& device) {
  device.Write(kProbe, sizeof kProbe);
  device.IsPresent();
}

struct TickCost {
  double micros = 0;  // median CPU time of one tick
  double opensPerTick = 0;
};

TickCost MeasureTicks(HidDevice& device, int batches) {
  for (int i = 0; i < 20; ++i) Tick(device);  // past the first enumeration
  // Enough ticks per batch for about 20 ms of CPU time.
  int ticks = 1;
  for (;;) {
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < ticks; ++i) Tick(device);
    if (ProcessCpuSeconds() - start > 0.02 || ticks >= (1 << 20)) break;
    ticks *= 2;
  }
  std::vector<double> perTick;
  const int opensBefore = hidrawOpens();
  long long total = 0;
  for (int b = 0; b < batches; ++b) {
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < ticks; ++i) Tick(device);
    perTick.push_back((ProcessCpuSeconds() - start) / ticks * 1e6);
    total += ticks;
  }
  std::sort(perTick.begin(), perTick.end());
  TickCost cost;
  cost.micros = perTick[perTick.size() / 2];
  cost.opensPerTick = static_cast<double>(hidrawOpens() - opensBefore) / static_cast<double>(total);
  return cost;
}

// The former sequence: every interface listed and opened on each tick.
class EveryInterfaceEveryTick : public HidBackend {
 public:
  EveryInterfaceEveryTick() : inner_(HidapiBackend::Options{false, "/dev"}) {}
  std::vector<std::string> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override {
    return inner_.OpenPath(path);
  }

 private:
  HidapiBackend inner_;
};

int RunInNamespace(int batches) {
  hidrawOpens = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "vellumor_shim_hidraw_opens"));
  if (hidrawOpens == nullptr) {
    std::fprintf(stderr, "the fake-sysfs shim is not loaded\n");
    return 2;
  }
  const int counts[] = {0, 4, 16};
  TickCost watch[3];
  TickCost every[3];
  size_t listed[3];
  double searchMicros[3];
  for (int i = 0; i < 3; ++i) {
    BuildTree(counts[i]);
    {
      HidapiBackend probe;
      listed[i] = probe.Enumerate().size();
    }
    {
      // What one board search costs when the watch has seen a change.
      HidapiBackend unwatched(HidapiBackend::Options{false, "/dev"});
      std::vector<double> runs;
      for (int r = 0; r < 51; ++r) {
        const double start = ProcessCpuSeconds();
        unwatched.EnumerateMatching(kStandardBoard.vendorId, kStandardBoard.productId);
        runs.push_back((ProcessCpuSeconds() - start) * 1e6);
      }
      std::sort(runs.begin(), runs.end());
      searchMicros[i] = runs[runs.size() / 2];
    }
    {
      HidDevice device(std::make_unique<HidapiBackend>());
      device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
      watch[i] = MeasureTicks(device, batches);
    }
    {
      HidDevice device(std::make_unique<EveryInterfaceEveryTick>());
      device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
      every[i] = MeasureTicks(device, batches);
    }
  }
  std::printf("fake sysfs: %s nodes; medians of %d batches of process CPU time per tick\n",
              useCharacterNodes ? "character-device" : "regular-file", batches);
  std::printf("%-14s %-7s %-34s %-40s %s\n", "foreign nodes", "listed",
              "watch: us/tick, ratio, opens/tick", "every tick: us/tick, ratio, opens/tick",
              "one board search after a change, us");
  for (int i = 0; i < 3; ++i) {
    std::printf(
        "%-14d %-7zu %8.2f  %5.2f  %6.2f              %8.2f  %7.2f  %6.2f             %8.2f\n",
        counts[i], listed[i], watch[i].micros, watch[i].micros / watch[0].micros,
        watch[i].opensPerTick, every[i].micros, every[i].micros / every[0].micros,
        every[i].opensPerTick, searchMicros[i]);
  }
  std::printf("share of a core at 10 ticks a second, 16 nodes: watch %.4f %%, every tick %.4f %%\n",
              watch[2].micros * 10 * 1e-4, every[2].micros * 10 * 1e-4);
  std::printf("watch, 16 foreign nodes against none: %.2f (goal at most 1.20)\n",
              watch[2].micros / watch[0].micros);

  // Plugging the board in among 16 foreign devices.
  BuildTree(16);
  HidDevice device(std::make_unique<HidapiBackend>());
  device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  for (int i = 0; i < 50; ++i) Tick(device);
  const int beforePlug = hidrawOpens();
  AddDevice(16, kStandardBoard.vendorId, kStandardBoard.productId);
  int ticksUntilOpened = 0;
  while (hidrawOpens() == beforePlug && ticksUntilOpened < 100) {
    Tick(device);
    ++ticksUntilOpened;
  }
  const int opensAtFind = hidrawOpens() - beforePlug;
  const int beforeMore = hidrawOpens();
  for (int i = 0; i < 100; ++i) Tick(device);
  std::printf(
      "board plugged in among 16: its node opened on tick %d after it appeared (%d open%s); "
      "then %.2f opens per tick (this fake node never answers as a board)\n",
      ticksUntilOpened, opensAtFind, opensAtFind == 1 ? "" : "s",
      (hidrawOpens() - beforeMore) / 100.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int batches = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--batches") == 0) batches = std::max(1, std::atoi(argv[i + 1]));
  }
  if (std::getenv("VELLUMOR_FAKE_SYSFS_DEV") == nullptr) return EnterNamespace(argv);
  return RunInNamespace(batches);
}
