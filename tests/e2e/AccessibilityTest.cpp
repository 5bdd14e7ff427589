// The program as a screen reader meets it over AT-SPI: the notification-area icon, its menu,
// the Setting and About dialogs and the preview are there and named.
#include <gtest/gtest.h>

#include <algorithm>

#include "E2eAccessibility.h"

namespace vellumor::e2e {
namespace {

bool HasNode(const std::vector<AccessibleNode>& nodes, const std::string& role, const std::string& name) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const AccessibleNode& node) { return node.role == role && node.name == name; });
}

class ShellAccessibilityTest : public AccessibilityTest {
 protected:
  void StartShown() {
    program_ = &StartProgram();
    window_ = WaitForMainWindow(20s);
    ASSERT_FALSE(window_.empty()) << "the main window did not appear";
  }

  // Waits until the tree holds `role` "name" (the program hands changes on as they happen, but
  // the reader sees them over two buses).
  std::vector<AccessibleNode> TreeWith(const std::string& role, const std::string& name) {
    std::vector<AccessibleNode> tree;
    for (int attempt = 0; attempt < 20; ++attempt) {
      tree = Tree();
      if (Find(tree, role, name) != nullptr || HasFailure()) break;
      std::this_thread::sleep_for(250ms);
    }
    return tree;
  }

  ChildProcess* program_ = nullptr;
  std::string window_;
};

TEST_F(ShellAccessibilityTest, TrayIconMenuDialogsAndPreviewAreNamed) {
  ASSERT_NO_FATAL_FAILURE(StartShown());
  const std::string icon = WaitForTrayIcon(10s);
  ASSERT_FALSE(icon.empty()) << "no tray icon";

  // The icon: a button named for the program, its tooltip (the board's state) as description.
  auto tree = TreeWith("push button", "Vellumor");
  const AccessibleNode* button = Find(tree, "push button", "Vellumor");
  ASSERT_NE(button, nullptr) << Describe(tree);
  EXPECT_EQ(button->description, "LED Message Board connected") << Describe(tree);
  EXPECT_TRUE(button->Has("showing")) << Describe(tree);
  EXPECT_GT(button->width, 0);
  for (const char* action : {"Press", "ShowMenu"})
    EXPECT_NE(std::find(button->actions.begin(), button->actions.end(), action), button->actions.end())
        << action << " is not among the icon's actions";

  // Its menu, opened by a right click, with every item named.
  const auto menuShown = [&] {
    for (const auto& window : VisibleWindows("^Vellumor$", "--class"))
      if (!(window.width == 420 && window.height == 512) && window.width > 22) return true;
    return false;
  };
  bool menu = false;
  for (int attempt = 0; attempt < 10 && !menu; ++attempt) {
    ASSERT_TRUE(Click(icon, 10, 10, 3));
    for (int look = 0; look < 5 && !menu; ++look) {
      menu = menuShown();
      if (!menu) std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_TRUE(menu) << "the tray menu did not open";
  tree = TreeWith("menu item", "Exit");
  const AccessibleNode* popup = nullptr;
  for (const auto& node : tree)
    if ((node.role == "popup menu" || node.role == "menu") && node.name == "Vellumor") popup = &node;
  ASSERT_NE(popup, nullptr) << Describe(tree);
  const auto items = Below(tree, popup);
  for (const char* item : {"Setting", "Help", "About", "Exit"})
    EXPECT_TRUE(HasNode(items, "menu item", item)) << item << "\n" << Describe(tree);

  // Setting, chosen in the menu: a dialog with its buttons and boxes named.
  ASSERT_TRUE(KeyAnywhere("Down"));  // the first item, "Setting"
  ASSERT_TRUE(KeyAnywhere("Return"));
  const std::string setting = WaitForWindow("^Setting$", 10s);
  ASSERT_FALSE(setting.empty()) << "the Setting dialog did not open";
  tree = TreeWith("dialog", "Setting");
  const AccessibleNode* dialog = Find(tree, "dialog", "Setting");
  ASSERT_NE(dialog, nullptr) << Describe(tree);
  const auto controls = Below(tree, dialog);
  EXPECT_TRUE(HasNode(controls, "push button", "OK")) << Describe(tree);
  EXPECT_TRUE(HasNode(controls, "push button", "Cancel")) << Describe(tree);
  EXPECT_TRUE(HasNode(controls, "check box", "Run Vellumor when the desktop session starts")) << Describe(tree);
  EXPECT_TRUE(HasNode(controls, "check box", "Mute sound")) << Describe(tree);
  ASSERT_TRUE(Key(setting, "Escape"));
  std::this_thread::sleep_for(300ms);

  // The About card: named by its caption, its painted lines as its description.
  ASSERT_TRUE(Key(window_, "alt+slash"));
  const std::string about = WaitForWindow("^About Vellumor$", 10s);
  ASSERT_FALSE(about.empty()) << "the About card did not open";
  tree = TreeWith("dialog", "About Vellumor");
  const AccessibleNode* card = Find(tree, "dialog", "About Vellumor");
  ASSERT_NE(card, nullptr) << Describe(tree);
  EXPECT_EQ(card->description, "Vellumor 1.0 Copyright (C) 2026 The Vellumor developers");
  ASSERT_TRUE(Key(about, "Escape"));
  std::this_thread::sleep_for(300ms);

  // The preview, shown with Ctrl+Z: named by its caption, described.
  ASSERT_TRUE(Key(window_, "ctrl+z"));
  ASSERT_FALSE(WaitForWindow("^Test LED Instrument$", 10s).empty()) << "Ctrl+Z did not show the preview";
  tree = TreeWith("frame", "Test LED Instrument");
  const AccessibleNode* preview = nullptr;
  for (const auto& node : tree)
    if (node.name == "Test LED Instrument" && node.depth == 1) preview = &node;
  ASSERT_NE(preview, nullptr) << Describe(tree);
  EXPECT_NE(preview->description.find("21 by 7"), std::string::npos) << Describe(tree);
  EXPECT_TRUE(preview->Has("showing")) << Describe(tree);
}

}  // namespace
}  // namespace vellumor::e2e
