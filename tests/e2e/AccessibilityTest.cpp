// The program as a screen reader and a keyboard user meet it, over AT-SPI and with keys alone:
// the notification-area icon, its menu, the Setting and About dialogs and the preview are there
// and named; every visible control of the main window is there with its role, name, value and
// rectangle, and follows its control's changes; and a message composed and sent without the
// pointer reaches the board and LED.ini as the mouse's does (EditorTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "E2eAccessibility.h"
#include "E2eMedia.h"

namespace vellumor::e2e {
namespace {

bool HasNode(const std::vector<AccessibleNode>& nodes, const std::string& role,
             const std::string& name) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& node) {
    return node.role == role && node.name == name;
  });
}

class ShellAccessibilityTest : public AccessibilityTest {
 protected:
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
    EXPECT_NE(std::find(button->actions.begin(), button->actions.end(), action),
              button->actions.end())
        << action << " is not among the icon's actions";

  // Its menu, opened by a right click, with every item named.
  ASSERT_TRUE(OpenTrayMenu(icon)) << "the tray menu did not open";
  tree = TreeWith("menu item", "Exit");
  const AccessibleNode* popup = nullptr;
  for (const auto& node : tree)
    if ((node.role == "popup menu" || node.role == "menu") && node.name == "Vellumor")
      popup = &node;
  ASSERT_NE(popup, nullptr) << Describe(tree);
  const auto items = Below(tree, popup);
  for (const char* item : {"Setting", "Help", "About", "Exit"})
    EXPECT_TRUE(HasNode(items, "menu item", item)) << item << "\n" << Describe(tree);

  // The keyboard reaches the same menu from the window with the menu key; Setting, chosen in
  // it: a dialog with its buttons and boxes named.
  ASSERT_TRUE(KeyAnywhere("Escape"));
  for (const auto deadline = Clock::now() + 5s; MenuShown() && Clock::now() < deadline;)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(MenuShown()) << "Escape did not close the tray menu";
  ASSERT_TRUE(Key(window_, "Menu"));
  ASSERT_TRUE(WaitForMenu(2s)) << "the menu key did not open the menu";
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
  EXPECT_TRUE(HasNode(controls, "check box", "Run Vellumor when the desktop session starts"))
      << Describe(tree);
  EXPECT_TRUE(HasNode(controls, "check box", "Mute sound")) << Describe(tree);
  ASSERT_TRUE(Key(setting, "Escape"));
  WaitForNoWindow("^Setting$", 5s);

  // The About card: named by its caption, its painted lines as its description.
  ASSERT_TRUE(Key(window_, "alt+slash"));
  const std::string about = WaitForWindow("^About Vellumor$", 10s);
  ASSERT_FALSE(about.empty()) << "the About card did not open";
  tree = TreeWith("dialog", "About Vellumor");
  const AccessibleNode* card = Find(tree, "dialog", "About Vellumor");
  ASSERT_NE(card, nullptr) << Describe(tree);
  EXPECT_EQ(card->description, "Vellumor 1.0 Copyright (C) 2026 The Vellumor developers");
  ASSERT_TRUE(Key(about, "Escape"));
  WaitForNoWindow("^About Vellumor$", 5s);

  // The preview, shown with Ctrl+Z: named by its caption, described.
  ASSERT_TRUE(Key(window_, "ctrl+z"));
  ASSERT_FALSE(WaitForWindow("^Test LED Instrument$", 10s).empty())
      << "Ctrl+Z did not show the preview";
  tree = TreeWith("frame", "Test LED Instrument");
  const AccessibleNode* preview = nullptr;
  for (const auto& node : tree)
    if (node.name == "Test LED Instrument" && node.depth == 1) preview = &node;
  ASSERT_NE(preview, nullptr) << Describe(tree);
  EXPECT_NE(preview->description.find("21 by 7"), std::string::npos) << Describe(tree);
  EXPECT_TRUE(preview->Has("showing")) << Describe(tree);
}

// The main window's own items: the nodes one level below the frame "Vellumor".
std::vector<AccessibleNode> WindowItems(const std::vector<AccessibleNode>& tree) {
  std::vector<AccessibleNode> items;
  const AccessibleNode* frame = nullptr;
  for (const auto& node : tree)
    if (node.depth == 1 && node.role == "frame" && node.name == "Vellumor") frame = &node;
  if (frame == nullptr) return items;
  for (const auto& node : AccessibilityTest::Below(tree, frame))
    if (node.depth == frame->depth + 1) items.push_back(node);
  return items;
}

class SkinAccessibilityTest : public ShellAccessibilityTest {
 protected:
  void PressKeys(const std::string& keys, int times = 1) {
    for (int i = 0; i < times; ++i) {
      ASSERT_TRUE(Key(window_, keys)) << keys;
      std::this_thread::sleep_for(150ms);
    }
  }
  const AccessibleNode* Item(const std::vector<AccessibleNode>& tree, const std::string& role,
                             const std::string& name) {
    return Find(tree, role, name);
  }
  static bool Saw(const std::vector<std::string>& events, const std::string& type,
                  const std::string& name) {
    return std::any_of(events.begin(), events.end(), [&](const std::string& line) {
      return line.rfind(type, 0) == 0 && line.find("\t" + name + "\t") != std::string::npos;
    });
  }
  // An event of this type about `role` "name" with this detail (1 shown, 0 hidden ...).
  static bool Saw(const std::vector<std::string>& events, const std::string& type,
                  const std::string& role, const std::string& name, const std::string& detail) {
    return std::any_of(events.begin(), events.end(), [&](const std::string& line) {
      return line.rfind(type + "\t" + role + "\t" + name + "\t", 0) == 0 &&
             line.size() > detail.size() &&
             line.compare(line.size() - detail.size() - 1, std::string::npos, "\t" + detail) == 0;
    });
  }
  static std::string Lines(const std::vector<std::string>& events) {
    std::string text;
    for (const auto& line : events) text += line + "\n";
    return text;
  }
};

TEST_F(SkinAccessibilityTest, EveryVisibleControlIsListedInReadingOrderWithRoleNameValueAndPlace) {
  ASSERT_NO_FATAL_FAILURE(StartShown());
  const auto tree = TreeWith("check box", "Message 2 flash");
  const auto items = WindowItems(tree);
  std::vector<std::string> got;
  for (const auto& node : items) got.push_back(node.role + ": " + node.name);
  // The shipped messages: two text messages. The hidden fields (the other rows', the picture
  // list's) are not there.
  const std::vector<std::string> expected = {
      "push button: Add message",
      "push button: Remove message",
      "push button: Brightness",
      "push button: Send",
      "label: Message 1, text message",
      "text: Message 1 content",
      "combo box: Message 1 direction",
      "combo box: Message 1 speed",
      "text: Message 1 sound",
      "check box: Message 1 flash",
      "label: Message 2, text message",
      "text: Message 2 content",
      "combo box: Message 2 direction",
      "combo box: Message 2 speed",
      "text: Message 2 sound",
      "check box: Message 2 flash",
      "label: Press + to add a message. Drag a row onto another to swap them.",
      "push button: Minimize",
      "push button: Exit"};
  EXPECT_EQ(got, expected) << Describe(tree);

  const auto value = [&](const std::string& role, const std::string& name) {
    const AccessibleNode* node = Item(tree, role, name);
    return node != nullptr ? node->value : std::string("<none>");
  };
  EXPECT_EQ(value("push button", "Brightness"), "2") << "middle: 2 of 1 to 3";
  EXPECT_EQ(value("text", "Message 1 content"), "Welcome to Vellumor!");
  EXPECT_EQ(value("text", "Message 2 content"), "Send me your messages");
  EXPECT_EQ(value("combo box", "Message 1 direction"), "Left");
  EXPECT_EQ(value("combo box", "Message 1 speed"), "Speed 7 of 8");
  EXPECT_EQ(value("combo box", "Message 2 speed"), "Speed 6 of 8");
  EXPECT_EQ(value("check box", "Message 1 flash"), "Off");

  // Rectangles: on the screen where the skin draws each control.
  const AccessibleNode* frame = Find(tree, "frame", "Vellumor");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 420);
  EXPECT_EQ(frame->height, 512);
  struct Place {
    const char* role;
    const char* name;
    int x, y, width, height;
  };
  for (const Place& p : {Place{"push button", "Add message", 18, 35, 42, 46},
                         Place{"push button", "Send", 359, 35, 42, 46},
                         Place{"text", "Message 1 content", 29, 110, 133, 15},
                         Place{"combo box", "Message 2 direction", 187, 164, 35, 15},
                         Place{"check box", "Message 2 flash", 350, 162, 38, 17}}) {
    const AccessibleNode* node = Item(tree, p.role, p.name);
    ASSERT_NE(node, nullptr) << p.name;
    EXPECT_EQ(std::vector<int>({node->x - frame->x, node->y - frame->y, node->width, node->height}),
              std::vector<int>({p.x, p.y, p.width, p.height}))
        << p.name;
  }
  // Actions.
  const auto actions = [&](const std::string& role, const std::string& name) {
    const AccessibleNode* node = Item(tree, role, name);
    return node != nullptr ? node->actions : std::vector<std::string>{};
  };
  EXPECT_EQ(actions("push button", "Add message"), (std::vector<std::string>{"Press", "SetFocus"}));
  EXPECT_EQ(actions("combo box", "Message 1 direction"),
            (std::vector<std::string>{"ShowMenu", "SetFocus"}));
  EXPECT_EQ(actions("check box", "Message 1 flash"),
            (std::vector<std::string>{"Toggle", "SetFocus"}));
}

TEST_F(SkinAccessibilityTest, FocusValuesAndPopupsFollowTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NE(Find(TreeWith("check box", "Message 2 flash"), "check box", "Message 2 flash"),
            nullptr);

  // Tab to message 1's direction (the sixth control) and open its chooser.
  auto events = EventsDuring([&] {
    PressKeys("Tab", 6);
    PressKeys("space");
  });
  EXPECT_TRUE(Saw(events, "object:state-changed:focused", "Message 1 direction")) << Lines(events);
  // The chooser appears with its bands; the speed indicators, not drawn under a popup, go.
  EXPECT_TRUE(Saw(events, "object:state-changed:showing", "list", "Message 1 direction", "1"))
      << Lines(events);
  EXPECT_TRUE(Saw(events, "object:state-changed:showing", "list item", "Standing", "1"))
      << Lines(events);
  EXPECT_TRUE(Saw(events, "object:state-changed:showing", "combo box", "Message 1 speed", "0"))
      << Lines(events);
  auto tree = TreeWith("list", "Message 1 direction");
  const AccessibleNode* list = Find(tree, "list", "Message 1 direction");
  ASSERT_NE(list, nullptr) << Describe(tree);
  std::vector<std::string> bands;
  for (const auto& node : Below(tree, list)) bands.push_back(node.role + ": " + node.name);
  EXPECT_EQ(bands, (std::vector<std::string>{"list item: Up", "list item: Down", "list item: Left",
                                             "list item: Right", "list item: Standing"}))
      << Describe(tree);
  const AccessibleNode* opener = Find(tree, "combo box", "Message 1 direction");
  ASSERT_NE(opener, nullptr);
  EXPECT_TRUE(opener->Has("expanded")) << Describe(tree);
  EXPECT_EQ(Find(tree, "combo box", "Message 1 speed"), nullptr)
      << "speed indicators are not drawn under a popup";

  // The chooser opens on the message's value; Up reaches the band above it, Enter applies it
  // and the chooser goes.
  EXPECT_TRUE(Saw(events, "object:state-changed:focused", "list item", "Left", "1"))
      << Lines(events);
  EXPECT_TRUE(Find(Below(tree, list), "list item", "Left")->Has("selected")) << Describe(tree);
  events = EventsDuring([&] {
    PressKeys("Up");
    PressKeys("Return");
  });
  EXPECT_TRUE(Saw(events, "object:state-changed:focused", "Down")) << Lines(events);
  EXPECT_TRUE(Saw(events, "object:state-changed:showing", "list", "Message 1 direction", "0"))
      << Lines(events);
  EXPECT_TRUE(Saw(events, "object:state-changed:showing", "combo box", "Message 1 speed", "1"))
      << Lines(events);
  // The new value: a combo box's change reaches AT-SPI as a name and selection change.
  EXPECT_TRUE(Saw(events, "object:selection-changed", "Message 1 direction")) << Lines(events);
  tree = TreeWith("combo box", "Message 1 speed");
  EXPECT_EQ(Find(tree, "list", "Message 1 direction"), nullptr) << Describe(tree);
  ASSERT_NE(Find(tree, "combo box", "Message 1 direction"), nullptr);
  EXPECT_EQ(Find(tree, "combo box", "Message 1 direction")->value, "Down") << Describe(tree);

  // Escape closes the chooser without a change.
  PressKeys("space");
  PressKeys("Down");
  PressKeys("Escape");
  tree = TreeWith("combo box", "Message 1 speed");
  EXPECT_EQ(Find(tree, "list", "Message 1 direction"), nullptr) << Describe(tree);
  EXPECT_EQ(Find(tree, "combo box", "Message 1 direction")->value, "Down") << Describe(tree);

  // The flash box, three controls on, toggles with Space.
  events = EventsDuring([&] {
    PressKeys("Tab", 3);
    PressKeys("space");
  });
  EXPECT_TRUE(Saw(events, "object:state-changed:checked", "Message 1 flash")) << Lines(events);
  tree = Tree();
  const AccessibleNode* flash = Find(tree, "check box", "Message 1 flash");
  ASSERT_NE(flash, nullptr) << Describe(tree);
  EXPECT_TRUE(flash->Has("checked"));
  EXPECT_EQ(flash->value, "On");
  EXPECT_TRUE(flash->Has("focused")) << Describe(tree);

  // The Add menu appears as a menu with its two items, and goes with Escape.
  PressKeys("shift+Tab", 8);  // back to Add
  PressKeys("space");
  tree = TreeWith("menu item", "Picture message");
  const AccessibleNode* menu = Find(tree, "popup menu", "Add message");
  ASSERT_NE(menu, nullptr) << Describe(tree);
  std::vector<std::string> halves;
  for (const auto& node : Below(tree, menu)) halves.push_back(node.role + ": " + node.name);
  EXPECT_EQ(halves,
            (std::vector<std::string>{"menu item: Text message", "menu item: Picture message"}));
  PressKeys("Escape");
  tree = TreeWith("combo box", "Message 1 speed");
  EXPECT_EQ(Find(tree, "popup menu", "Add message"), nullptr) << Describe(tree);
  EXPECT_EQ(WindowItems(tree).size(), 19u) << "the Add menu's Escape added or removed something";
}

// The focus mark: drawn over the skin once the keyboard moves the focus, on the focused control
// only, and gone at the next mouse press, leaving the skin's own pixels.
// VELLUMOR_E2E_SHOTS=FOLDER keeps grabs of the mark on a button, a direction indicator, a chooser
// and a row.
TEST_F(SkinAccessibilityTest, FocusMarkShowsOnlyWhileTheKeyboardIsInUse) {
  ASSERT_NO_FATAL_FAILURE(StartShown());
  const fs::path grabs = ProgramFolder().parent_path();
  const char* shots = std::getenv("VELLUMOR_E2E_SHOTS");
  // Pixels of the window that differ from `reference` (a grab of the whole window).
  const auto differing = [&](const fs::path& reference, const std::string& shot = {}) {
    return PixelsDiffering(
        window_, 0, 0, reference,
        !shot.empty() && shots != nullptr ? (fs::path(shots) / (shot + ".png")).string() : "");
  };
  // A press on the empty foot of the window: it selects nothing, and the skin is what a mouse
  // user sees.
  ASSERT_TRUE(Click(window_, 230, 508));
  std::this_thread::sleep_for(300ms);
  Grab grab;
  const fs::path clean = grabs / "clean.png";
  ASSERT_TRUE(GrabWindow(window_, grab, clean.string()));

  PressKeys("Tab");  // Add
  const long onAdd = differing(clean, "focus-button");
  // Two one-pixel outlines around the 42 x 46 button.
  EXPECT_GT(onAdd, 150);
  EXPECT_LT(onAdd, 420);
  ASSERT_TRUE(Click(window_, 230, 508));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(differing(clean), 0) << "a mouse press must leave only the skin";

  // On a row's control: Shift+Tab from Add goes round by the title-bar buttons to the last
  // message's flash box.
  PressKeys("shift+Tab", 3);
  const long onFlash = differing(clean, "focus-row");
  EXPECT_GT(onFlash, 100);
  EXPECT_LT(onFlash, 400);
  ASSERT_TRUE(Click(window_, 230, 508));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(differing(clean), 0) << "a mouse press must leave only the skin";

  // On a chooser's band, and on a text field (which scrolls its text as it takes the focus, so
  // the skin is not compared after it).
  PressKeys("Tab", 6);  // the press on the foot put the keys before Add: Add, Remove, brightness,
                        // Send, message 1's text and its direction
  EXPECT_GT(differing(clean, "focus-direction"), 0);
  PressKeys("space");  // the chooser opens with the mark on the value, Left
  EXPECT_GT(differing(clean, "focus-chooser"), 0);
  PressKeys("Escape");
  PressKeys("Tab", 4);  // speed, sound, flash, message 2's text
  EXPECT_GT(differing(clean, "focus-field"), 0);
}

// What a screen reader asks of the fields and hears of the main actions.
class ScreenReaderTest : public SkinAccessibilityTest {
 protected:
  // Performs the AT-SPI action `action` of `role` "name".
  void Act(const std::string& role, const std::string& name, const std::string& action) {
    const auto result = Atspi({"act", "Vellumor", role, name, action}, 30s);
    ASSERT_EQ(result.exitCode, 0) << "no " << role << " \"" << name << "\" with " << action;
    std::this_thread::sleep_for(300ms);
  }
  // The lines of atspi_tree.py's `selection` for the object `name`.
  std::vector<std::string> SelectionOf(const std::string& name) {
    const auto result = Atspi({"selection", "Vellumor", name}, 30s);
    EXPECT_EQ(result.exitCode, 0) << name;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // SelectionOf(name) once `done` holds for it, or as it is after `timeout`: the keys that make
  // a selection reach the reader a moment after they are pressed.
  template <typename Done>
  std::vector<std::string> SelectionWhen(const std::string& name, Done done,
                                         Milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    auto lines = SelectionOf(name);
    while (!done(lines) && Clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      lines = SelectionOf(name);
    }
    return lines;
  }
};

// Orca asks for the word and the sentence at the end of a field (End, then Ctrl+Left), and walks
// every field by character, word, sentence and line: every such question about every field, the
// picture list's included, is answered, each within a second, and the program goes on working.
TEST_F(ScreenReaderTest, EveryFieldAnswersTextAtEveryOffsetForEveryBoundary) {
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NE(Find(TreeWith("check box", "Message 2 flash"), "check box", "Message 2 flash"),
            nullptr);
  // Asked with the rows' fields shown, then with the picture list's: it covers the rows.
  std::string asked;
  const auto ask = [&] {
    const auto result = Atspi({"text", "Vellumor", "1"}, 280s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("slow\t"), std::string::npos) << result.output;
    asked += result.output;
  };
  Act("push button", "Add message", "Press");
  TreeWith("menu item", "Picture message");
  Act("menu item", "Picture message", "Press");
  TreeWith("text", "Message 3 name");
  ASSERT_NO_FATAL_FAILURE(ask());
  Act("push button", "Message 3 pictures", "Press");
  auto tree = TreeWith("text", "Message 3 picture 1");
  ASSERT_NE(Find(tree, "text", "Message 3 picture 1"), nullptr) << Describe(tree);
  ASSERT_TRUE(Type(window_, "Arrow one. Arrow two"));
  std::this_thread::sleep_for(300ms);
  ASSERT_NO_FATAL_FAILURE(ask());

  for (const char* field :
       {"text\tMessage 1 content\t20\t", "text\tMessage 2 sound\t0\t", "text\tMessage 3 name\t",
        "text\tMessage 3 picture 1\t20\t", "text\tMessage 3 picture 12 sound\t0\t",
        "push button\tBrightness\t6\t"})
    EXPECT_NE(asked.find(std::string("object\t") + field), std::string::npos)
        << field << " was not asked\n"
        << asked;
  // At the end: the last word and the last sentence.
  for (const char* end :
       {"end\tMessage 1 content\tVellumor!\tWelcome to Vellumor!\n",
        "end\tMessage 2 content\tmessages\tSend me your messages\n",
        "end\tMessage 3 picture 1\ttwo\tArrow two\n", "end\tBrightness\tMiddle\tMiddle\n"})
    EXPECT_NE(asked.find(end), std::string::npos) << end << asked;

  // Still alive: a key typed into the field reaches it.
  ASSERT_TRUE(Type(window_, "!"));
  tree = TreeWith("text", "Message 3 picture 1");
  const AccessibleNode* field = Find(tree, "text", "Message 3 picture 1");
  ASSERT_NE(field, nullptr) << Describe(tree);
  EXPECT_EQ(field->value, "Arrow one. Arrow two!") << Describe(tree);
}

// The picture list's fields sit in the list, at their place; a selection is read whole; and a
// file chosen in the list's file chooser leaves the window active, its fields readable.
TEST_F(ScreenReaderTest, PictureListFieldsHaveTheirParentSelectionAndActiveWindow) {
  // Under a window manager, as a screen reader's user has one: it gives the window back its
  // activation when the chooser closes.
  if (!HaveProgram("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh)";
  ChildProcess manager;
  ASSERT_TRUE(manager.Start({"openbox"}, Environment())) << manager.Error();
  const auto deadline = Clock::now() + 10s;
  while (RunCommand({"xprop", "-root", "_NET_SUPPORTED"}, Environment(), 10s)
             .output.find("_NET_ACTIVE_WINDOW") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << "openbox did not come up";
    std::this_thread::sleep_for(100ms);
  }
  const fs::path media = ProgramFolder().parent_path() / "media";
  fs::create_directories(media);
  WriteFile(media / "Arrow.bmp", BmpFile(21, 7, [](int x, int y) { return x == y; }));
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NE(Find(TreeWith("check box", "Message 2 flash"), "check box", "Message 2 flash"),
            nullptr);
  Act("push button", "Add message", "Press");
  TreeWith("menu item", "Picture message");
  Act("menu item", "Picture message", "Press");
  TreeWith("push button", "Message 3 pictures");
  Act("push button", "Message 3 pictures", "Press");
  TreeWith("text", "Message 3 picture 1");
  ASSERT_TRUE(Type(window_, "Arrow"));
  ASSERT_TRUE(Key(window_, "ctrl+a"));
  const std::vector<std::string> whole = {"0\t5\tArrow", "parent\tPictures of message 3\t0"};
  auto lines = SelectionWhen("Message 3 picture 1", [&](const auto& l) { return l == whole; });
  EXPECT_EQ(lines, whole);
  // Selected backwards from the end, and from the start forwards.
  for (const auto& [keys, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"End", "shift+Left", "shift+Left"}, "3\t5\tow"},
           {{"Home", "shift+Right", "shift+Right", "shift+Right"}, "0\t3\tArr"}}) {
    for (const auto& key : keys) ASSERT_TRUE(Key(window_, key));
    lines = SelectionWhen("Message 3 picture 1",
                          [&](const auto& l) { return !l.empty() && l[0] == expected; });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], expected) << keys.front();
  }
  lines = SelectionOf("Message 3 picture 1 sound");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "parent\tPictures of message 3\t1");

  auto tree = Tree();
  ASSERT_NE(Find(tree, "frame", "Vellumor"), nullptr) << Describe(tree);
  ASSERT_TRUE(Find(tree, "frame", "Vellumor")->Has("active")) << Describe(tree);

  // The file chooser, opened with Enter in the field, a file typed into it and chosen.
  ASSERT_TRUE(Key(window_, "Return"));
  std::string chooser;
  for (int look = 0; look < 50 && chooser.empty(); ++look) {
    for (const auto& window : VisibleWindows(".", "--name"))
      if (window.id != window_ && window.width > 200) chooser = window.id;
    if (chooser.empty()) std::this_thread::sleep_for(200ms);
  }
  ASSERT_FALSE(chooser.empty()) << "the file chooser did not open";
  // Mapped is not yet taking keys, and nothing tells when its field has the focus.
  std::this_thread::sleep_for(500ms);
  // Listened to until the window is active again.
  const auto events = EventsUntil(
      [&] {
        ASSERT_TRUE(Type(chooser, (media / "Arrow.bmp").string()));
        ASSERT_TRUE(Key(chooser, "Return"));
      },
      [&](const std::vector<std::string>& so) {
        return Saw(so, "window:activate", "frame", "Vellumor", "0") ||
               Saw(so, "window:activate", "frame", "Vellumor", "1");
      },
      20s);
  EXPECT_TRUE(Saw(events, "window:activate", "frame", "Vellumor", "0") ||
              Saw(events, "window:activate", "frame", "Vellumor", "1"))
      << Lines(events);
  tree = TreeWith("text", "Message 3 picture 1");
  const AccessibleNode* frame = Find(tree, "frame", "Vellumor");
  ASSERT_NE(frame, nullptr) << Describe(tree);
  EXPECT_TRUE(frame->Has("active"))
      << "the window is not active after the file chooser (the window manager's active window: "
      << RunCommand({"xprop", "-root", "_NET_ACTIVE_WINDOW"}, Environment(), 10s).output
      << ", the program's: " << window_ << ", the keyboard's: "
      << RunCommand({"xdotool", "getwindowfocus"}, Environment(), 10s).output << ")\n"
      << Describe(tree);
  const AccessibleNode* field = Find(tree, "text", "Message 3 picture 1");
  ASSERT_NE(field, nullptr) << Describe(tree);
  EXPECT_NE(field->value.find("Arrow.bmp"), std::string::npos) << Describe(tree);
  lines = SelectionOf("Message 3 picture 1");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "parent\tPictures of message 3\t0");
}

// Add leaves the keys in the new message; moving, removing and sending say what they did.
// VELLUMOR_E2E_WALK=FILE writes the events of each step there (docs/accessibility.md).
TEST_F(ScreenReaderTest, AddFocusesTheNewRowAndMoveRemoveAndSendAreAnnounced) {
  const char* walk = std::getenv("VELLUMOR_E2E_WALK");
  std::string walked;
  const auto record = [&](const std::string& step, const std::vector<std::string>& events) {
    walked += "## " + step + "\n" + Lines(events);
    if (walk != nullptr) WriteFile(walk, walked);
  };
  ASSERT_NO_FATAL_FAILURE(StartShown());
  ASSERT_NE(Find(TreeWith("check box", "Message 2 flash"), "check box", "Message 2 flash"),
            nullptr);
  const std::string said = "object:property-change:accessible-description";
  // Each step listens until what it should announce has come (or 20 s have passed).
  const auto sawAll = [](std::vector<std::vector<std::string>> wanted) {
    return [wanted](const std::vector<std::string>& events) {
      for (const auto& w : wanted)
        if (!Saw(events, w[0], w[1], w[2], w[3])) return false;
      return true;
    };
  };
  auto events = EventsUntil(
      [&] {
        PressKeys("Tab");    // Add
        PressKeys("space");  // its menu
        PressKeys("Up");     // text
        PressKeys("Return");
      },
      sawAll({{"object:state-changed:focused", "text", "Message 3 content", "1"},
              {said, "text", "Message 3 content", "Message 3, text message added"}}),
      20s);
  record("Add, its menu, Up, Enter", events);
  EXPECT_TRUE(Saw(events, "object:state-changed:focused", "text", "Message 3 content", "1"))
      << Lines(events);
  EXPECT_TRUE(Saw(events, said, "text", "Message 3 content", "Message 3, text message added"))
      << Lines(events);
  auto tree = Tree();
  ASSERT_NE(Find(tree, "text", "Message 3 content"), nullptr) << Describe(tree);
  EXPECT_TRUE(Find(tree, "text", "Message 3 content")->Has("focused")) << Describe(tree);

  events = EventsUntil(
      [&] {
        PressKeys("Tab");  // its direction
        PressKeys("alt+Up");
      },
      sawAll({{said, "combo box", "Message 2 direction", "Message 3 moved up, now message 2"}}),
      20s);
  record("Tab, Alt+Up", events);
  EXPECT_TRUE(
      Saw(events, said, "combo box", "Message 2 direction", "Message 3 moved up, now message 2"))
      << Lines(events);
  // The keys go on at the message that took its place.
  events = EventsUntil(
      [&] { PressKeys("Delete"); },
      sawAll({{said, "combo box", "Message 2 direction", "Message 2 removed, 2 messages left"}}),
      20s);
  record("Delete", events);
  EXPECT_TRUE(
      Saw(events, said, "combo box", "Message 2 direction", "Message 2 removed, 2 messages left"))
      << Lines(events);
  // The save is announced once it has been made.
  events = EventsUntil(
      [&] { PressKeys("ctrl+Return"); },
      sawAll({{said, "combo box", "Message 2 direction", "Saved: the board shows 2 messages"}}),
      60s);
  record("Ctrl+Enter", events);
  EXPECT_TRUE(
      Saw(events, said, "combo box", "Message 2 direction", "Saved: the board shows 2 messages"))
      << Lines(events);
}

// Composed, edited and sent with keys alone (xdotool key and type; no pointer event at all),
// checked where EditorTest checks the mouse's: LED.ini, Resource/ and the board's frames.
class KeyboardOnlyTest : public SkinAccessibilityTest {
 protected:
  void SetUp() override {
    SkinAccessibilityTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string ini = ReadProgramFile("LED.ini");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"RollSpeed4=500", "RollSpeed4=20"}, {"RollSpeed8=100", "RollSpeed8=30"}}) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from << " is no longer in the shipped LED.ini";
      ini.replace(at, from.size(), to);
    }
    WriteProgramFile("LED.ini",
                     ini.substr(0, ini.find("[MessageInformation]")) +
                         "[MessageInformation]\nMessageTotalNumber=0\nMessageBrightness=1\n");
    media_ = ProgramFolder().parent_path() / "media";
    fs::create_directories(media_);
  }

  void TypeText(const std::string& text) {
    ASSERT_TRUE(Type(window_, text));
    std::this_thread::sleep_for(150ms);
  }

  // Ctrl+Enter, then LED.ini once replaced, and `expected` found whole among the frames after.
  std::string SendAndExpect(const std::vector<board::Frame>& expected, const std::string& what) {
    const size_t framesBefore = DecodeFrames(Board().Reports()).size();
    const ino_t before = Inode(ProgramFolder() / "LED.ini");
    const size_t from = watch_->Mark();
    PressKeys("ctrl+Return");
    EXPECT_EQ(WaitForSaveOutcome(*watch_, from).value("event", ""), "saved")
        << "Ctrl+Enter did not save (" << what << ")";
    EXPECT_TRUE(WaitForLedIniChange(before, 10s)) << "Ctrl+Enter did not save (" << what << ")";
    const bool found = expected.empty() ||
                       Board().WaitFor(
                           [&](const auto& reports) {
                             return FindRun(DecodeFrames(reports), expected, framesBefore) >= 0;
                           },
                           20s);
    EXPECT_TRUE(found) << what << ": the expected frames did not reach the board";
    return ReadProgramFile("LED.ini");
  }

  fs::path media_;
};

TEST_F(KeyboardOnlyTest, ComposesSendsMovesAndRemovesMessagesWithKeysAlone) {
  const auto dark = [](int x, int y) { return x == 2 * y || x == 20 - 2 * y || y == 6; };
  const std::string picture = BmpFile(21, 7, dark);
  const std::string sound = WavFile();
  WriteFile(media_ / "Arrow.bmp", picture);
  WriteFile(media_ / "Chime.wav", sound);
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());

  // A text message: Add, its menu's upper half, the text, RIGHT, speed step 8 and flash.
  PressKeys("Tab");     // Add
  PressKeys("space");   // the menu
  PressKeys("Up");      // text
  PressKeys("Return");  // the new message's text takes the keys
  TypeText("Hey");
  PressKeys("Tab");    // direction
  PressKeys("space");  // on its value, left
  PressKeys("Down");   // right
  PressKeys("Return");
  PressKeys("Tab");  // speed
  PressKeys("space");
  PressKeys("End");  // step 8
  PressKeys("Return");
  PressKeys("Tab", 2);  // the sound field, flash
  PressKeys("space");
  auto steps = LeftScroll(TextStrip((ProgramFolder() / "VellumorFont.txt").string(), "Hey", 21));
  std::reverse(steps.begin(), steps.end());
  std::vector<board::Frame> hey;
  for (const auto& step : steps) {
    hey.push_back(step);
    hey.push_back(board::Frame{});
  }
  std::string ini = SendAndExpect(hey, "the text message");
  EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "1") << ini;
  EXPECT_EQ(IniValue(ini, "MessageType1"), "TEXT") << ini;
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "Hey") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollDirection1"), "RIGHT") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollSpeed1"), "30") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRay1"), "1") << ini;
  if (HasFailure()) return;

  // A picture message below it: from flash, Tab past the title-bar buttons round to Add; the
  // menu's lower half; the picture list from its button, a picture and a sound typed into it,
  // closed with Escape.
  PressKeys("Tab", 3);
  PressKeys("space");
  PressKeys("Down");
  PressKeys("Return");
  PressKeys("Tab");    // from the new message's name to its pictures
  PressKeys("space");  // the list opens with its first field focused
  TypeText((media_ / "Arrow.bmp").string());
  PressKeys("Tab");
  TypeText((media_ / "Chime.wav").string());
  PressKeys("Escape");
  Strip arrowStrip(21 * 8, 0);
  for (int x = 0; x < 21; ++x)
    for (int row = 0; row < 8; ++row) arrowStrip.push_back(row < 7 && dark(x, 6 - row) ? 1 : 0);
  const auto arrow = LeftScroll(arrowStrip);
  std::vector<board::Frame> both = hey;
  both.insert(both.end(), arrow.begin(), arrow.end());
  ini = SendAndExpect(both, "the text, then the picture message");
  EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "2") << ini;
  EXPECT_EQ(IniValue(ini, "MessageType2"), "BITMAP") << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessageName2"), "Bitmap1") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollDirection2"), "LEFT") << ini;
  EXPECT_EQ(IniValue(ini, "MessageRollSpeed2"), "20") << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_PictureFile1"),
            "Resource\\BitmapMessage2_PictureFile1.bmp")
      << ini;
  EXPECT_EQ(IniValue(ini, "BitmapMessage2_VoiceFile1"), "Resource\\BitmapMessage2_VoiceFile1.wav")
      << ini;
  EXPECT_EQ(ReadFile(ProgramFolder() / "Resource" / "BitmapMessage2_PictureFile1.bmp"), picture);
  EXPECT_EQ(ReadFile(ProgramFolder() / "Resource" / "BitmapMessage2_VoiceFile1.wav"), sound);
  if (HasFailure()) return;

  // Alt+Up moves the picture message (the focus is back on its pictures button) above the
  // text message, as the row drag does; Delete then removes it, as Remove does.
  PressKeys("alt+Up");
  ini = SendAndExpect({}, "the messages swapped");
  EXPECT_EQ(IniValue(ini, "MessageType1"), "BITMAP") << ini;
  EXPECT_EQ(IniValue(ini, "MessageType2"), "TEXT") << ini;
  EXPECT_EQ(IniValue(ini, "TextMessageContent2"), "Hey") << ini;
  PressKeys("Delete");
  ini = SendAndExpect(hey, "the picture message removed");
  EXPECT_EQ(IniValue(ini, "MessageTotalNumber"), "1") << ini;
  EXPECT_EQ(IniValue(ini, "MessageType1"), "TEXT") << ini;
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), "Hey") << ini;
}

}  // namespace
}  // namespace vellumor::e2e
