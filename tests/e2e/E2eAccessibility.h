// An accessibility bus of the test's own, and the program's accessibility tree as a screen
// reader reads it over AT-SPI.
//
// AccessibilityTest starts, after the display, a private session bus (dbus-daemon) and the
// accessibility bus launcher on it (at-spi-bus-launcher, which starts the accessibility bus
// and, through it, the registry), and points everything started afterwards at them, with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 so that the program exposes its tree without a screen
// reader having asked. The tree is read by atspi_tree.py (Debian's python3 with the Atspi
// bindings) as one line per object. Teardown ends the program first, then the launcher's
// process group (the accessibility bus and the registry with it), then the session bus.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "E2eFixtures.h"

namespace vellumor::e2e {

struct AccessibleNode {
  int depth = 0;
  std::string role, name, value, description;
  std::set<std::string> states;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen; all 0 when the object has none
  std::vector<std::string> actions;

  bool Has(const std::string& state) const { return states.count(state) != 0; }
};

class AccessibilityTest : public BoardPresentTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs atspi_tree.py with these arguments (after the script) against the program's buses.
  CommandResult Atspi(const std::vector<std::string>& arguments, Milliseconds timeout);

  // The program's tree, in document order (a node's children follow it, one level deeper).
  // Fails the test (and returns nothing) when the tree cannot be read.
  std::vector<AccessibleNode> Tree(const std::string& application = "Vellumor");

 public:
  // The tree as text, for failure messages.
  static std::string Describe(const std::vector<AccessibleNode>& tree);
  // The first node with this role and name; null when none.
  static const AccessibleNode* Find(const std::vector<AccessibleNode>& tree,
                                    const std::string& role, const std::string& name);
  // The nodes below `parent` (an element of `tree`), at any depth.
  static std::vector<AccessibleNode> Below(const std::vector<AccessibleNode>& tree,
                                           const AccessibleNode* parent);

 protected:
  // Listens to the program's accessibility events while `act` runs, and returns them as lines
  // "type<TAB>role<TAB>name<TAB>value<TAB>detail".
  template <typename Act>
  std::vector<std::string> EventsDuring(Act act);
  // As EventsDuring, and after `act` listens on until `done` holds for the events so far or
  // `timeout` passes: for acts whose announcement comes later (a save), or late under load.
  template <typename Act, typename Done>
  std::vector<std::string> EventsUntil(Act act, Done done, Milliseconds timeout);

 private:
  // The events the listener has written so far.
  std::vector<std::string> EventsSoFar() const;
  void StartEventListener();
  std::vector<std::string> StopEventListener();

  ChildProcess bus_;
  ChildProcess launcher_;
  ChildProcess listener_;
  std::string listenerOutput_;
};

template <typename Act>
std::vector<std::string> AccessibilityTest::EventsDuring(Act act) {
  StartEventListener();
  act();
  return StopEventListener();
}

template <typename Act, typename Done>
std::vector<std::string> AccessibilityTest::EventsUntil(Act act, Done done, Milliseconds timeout) {
  StartEventListener();
  act();
  const auto deadline = Clock::now() + timeout;
  while (!done(EventsSoFar()) && Clock::now() < deadline)
    std::this_thread::sleep_for(Milliseconds(50));
  return StopEventListener();
}

}  // namespace vellumor::e2e
