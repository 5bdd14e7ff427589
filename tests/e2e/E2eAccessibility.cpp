#include "E2eAccessibility.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sstream>

namespace vellumor::e2e {
namespace {

constexpr const char* kLauncherPaths[] = {"/usr/libexec/at-spi-bus-launcher",
                                          "/usr/lib/at-spi2-core/at-spi-bus-launcher"};

std::string FirstLine(int fd, Milliseconds timeout) {
  std::string text;
  const auto deadline = Clock::now() + timeout;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  const size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const auto& line : Split(text, '\n'))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void AccessibilityTest::SetUp() {
  BoardPresentTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  std::string launcher;
  for (const char* path : kLauncherPaths)
    if (access(path, X_OK) == 0) launcher = path;
  if (!HaveProgram("dbus-daemon") || !HaveProgram("dbus-send") || launcher.empty())
    GTEST_SKIP() << "dbus-daemon or at-spi-bus-launcher is not installed (scripts/install-deps.sh)";
  const auto probe =
      RunCommand({VELLUMOR_SYSTEM_PYTHON, "-c",
                  "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"},
                 Environment(), 20s);
  if (probe.exitCode != 0)
    GTEST_SKIP() << VELLUMOR_SYSTEM_PYTHON
                 << " has no Atspi bindings (python3-pyatspi, scripts/install-deps.sh)";

  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const bool started = bus_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                                  Environment(), {}, {}, pipeFds[1]);
  close(pipeFds[1]);
  const std::string address = started ? FirstLine(pipeFds[0], 10s) : std::string();
  close(pipeFds[0]);
  ASSERT_TRUE(started) << bus_.Error();
  ASSERT_FALSE(address.empty()) << "the session bus did not report its address";
  AddEnvironment("DBUS_SESSION_BUS_ADDRESS=" + address);
  AddEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");

  ASSERT_TRUE(launcher_.Start({launcher, "--launch-immediately"}, Environment()))
      << launcher_.Error();
  // The program asks the session bus for the accessibility bus at its start: the launcher must
  // own its name by then, or the bus would start a second launcher of its own.
  bool owned = false;
  for (int attempt = 0; attempt < 100 && !owned; ++attempt) {
    const auto reply = RunCommand(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
        Environment(), 5s);
    owned = reply.output.find("boolean true") != std::string::npos;
    if (!owned) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(owned) << "the accessibility bus launcher did not come up";
}

void AccessibilityTest::TearDown() {
  if (listener_.Running()) listener_.Stop();
  BoardPresentTest::TearDown();  // the program first: it talks to both buses
  launcher_.Stop();
  bus_.Stop();
}

CommandResult AccessibilityTest::Atspi(const std::vector<std::string>& arguments,
                                       Milliseconds timeout) {
  std::vector<std::string> argv = {VELLUMOR_SYSTEM_PYTHON, VELLUMOR_ATSPI_TREE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, Environment(), timeout);
}

std::vector<AccessibleNode> AccessibilityTest::Tree(const std::string& application) {
  const auto result = RunCommand(
      {VELLUMOR_SYSTEM_PYTHON, VELLUMOR_ATSPI_TREE, "tree", application, "15"}, Environment(), 60s);
  if (result.exitCode != 0) {
    ADD_FAILURE() << "the accessibility tree of " << application << " could not be read (exit code "
                  << result.exitCode << ")";
    return {};
  }
  std::vector<AccessibleNode> tree;
  for (const auto& line : Lines(result.output)) {
    const auto fields = Split(line, '\t');
    if (fields.size() != 8) {
      ADD_FAILURE() << "unexpected tree line: " << line;
      continue;
    }
    AccessibleNode node;
    node.depth = std::stoi(fields[0]);
    node.role = fields[1];
    node.name = fields[2];
    node.value = fields[3];
    node.description = fields[4];
    for (const auto& state : Split(fields[5], ',')) node.states.insert(state);
    if (fields[6] != "-")
      std::sscanf(fields[6].c_str(), "%d,%d,%d,%d", &node.x, &node.y, &node.width, &node.height);
    if (fields[7] != "-") node.actions = Split(fields[7], ',');
    tree.push_back(node);
  }
  return tree;
}

std::string AccessibilityTest::Describe(const std::vector<AccessibleNode>& tree) {
  std::string text;
  for (const auto& node : tree) {
    text += std::string(2 * static_cast<size_t>(node.depth), ' ') + node.role + " \"" + node.name +
            "\"";
    if (node.value != "-") text += " = \"" + node.value + "\"";
    if (!node.description.empty()) text += " (" + node.description + ")";
    text += " [" + std::to_string(node.x) + "," + std::to_string(node.y) + " " +
            std::to_string(node.width) + "x" + std::to_string(node.height) + "]";
    for (const auto& state : node.states)
      if (state == "focused" || state == "checked" || state == "expanded" || state == "selected")
        text += " " + state;
    text += "\n";
  }
  return text;
}

const AccessibleNode* AccessibilityTest::Find(const std::vector<AccessibleNode>& tree,
                                              const std::string& role, const std::string& name) {
  for (const auto& node : tree)
    if (node.role == role && node.name == name) return &node;
  return nullptr;
}

std::vector<AccessibleNode> AccessibilityTest::Below(const std::vector<AccessibleNode>& tree,
                                                     const AccessibleNode* parent) {
  std::vector<AccessibleNode> nodes;
  if (parent == nullptr) return nodes;
  for (const AccessibleNode* node = parent + 1;
       node < tree.data() + tree.size() && node->depth > parent->depth; ++node)
    nodes.push_back(*node);
  return nodes;
}

void AccessibilityTest::StartEventListener() {
  const fs::path ready = ProgramFolder().parent_path() / "listener.ready";
  const fs::path output = ProgramFolder().parent_path() / "listener.out";
  fs::remove(ready);
  fs::remove(output);
  listenerOutput_ = output.string();
  // Long enough for any act of a test; it is stopped as soon as the act is over.
  ASSERT_TRUE(listener_.Start(
      {VELLUMOR_SYSTEM_PYTHON, VELLUMOR_ATSPI_TREE, "events", "Vellumor", "120", ready.string()},
      Environment(), output.string(), (ProgramFolder().parent_path() / "listener.err").string()))
      << listener_.Error();
  const auto deadline = Clock::now() + 20s;
  while (!fs::exists(ready) && Clock::now() < deadline && listener_.Running())
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(ready)) << "the event listener did not start: "
                                 << ReadFile(ProgramFolder().parent_path() / "listener.err");
}

std::vector<std::string> AccessibilityTest::EventsSoFar() const {
  return Lines(ReadFile(listenerOutput_));
}

std::vector<std::string> AccessibilityTest::StopEventListener() {
  // The events of the last step reach the listener over two buses.
  std::this_thread::sleep_for(500ms);
  listener_.Stop();
  return Lines(ReadFile(listenerOutput_));
}

}  // namespace vellumor::e2e
