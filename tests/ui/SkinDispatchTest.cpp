#include <gtest/gtest.h>

#include <vector>

#include "UiTestSupport.h"

namespace vellumor {
namespace {

using testing::SkinFixture;

class SkinDispatch : public SkinFixture {};

std::vector<int32_t> seenIds;
std::vector<int32_t> seenWasOpen;
int nextState[8];

// Records the order of the walk and hands back the state the test asked for.
int Recorder(Editor& editor, const SkinEventRecord& /*event*/, SkinControl& c) {
  seenIds.push_back(c.id);
  seenWasOpen.push_back(editor.popup.wasOpen);
  return nextState[c.id & 7];
}

SkinControl Make(int32_t id, int x, int y, int w, int h, SkinHandler handler, int32_t state = 0) {
  return SkinControl{0, {}, x, y, w, h, id, ControlKind::CUSTOM, state, handler, 0, nullptr};
}

TEST_F(SkinDispatch, WalksGroupsInOrderAndInvalidatesExactlyTheControlsWhoseStateChanged) {
  seenIds.clear();
  SkinControl first[] = {Make(0x10, 0, 0, 420, 512, Recorder), Make(0x11, 5, 6, 7, 8, nullptr)};
  SkinControl second[] = {Make(0x12, 10, 20, 30, 40, Recorder, 1),
                          Make(0x13, 1, 2, 3, 4, Recorder)};
  SkinControl third[] = {Make(0x14, 100, 200, 35, 15, Recorder, 2)};
  editor.groups = {{third, 1}, {first, 2}, {second, 2}};
  nextState[0x10 & 7] = 0;  // unchanged
  nextState[0x12 & 7] = 2;  // 1 -> 2
  nextState[0x13 & 7] = 0;  // unchanged
  nextState[0x14 & 7] = 5;  // 2 -> 5

  Dispatch(SkinMessage::MOUSEMOVE, 3, 4);

  EXPECT_EQ(seenIds, (std::vector<int32_t>{0x14, 0x10, 0x12, 0x13}));  // no handler: skipped
  EXPECT_EQ(invalidated, (std::vector<QRect>{QRect(100, 200, 35, 15), QRect(10, 20, 30, 40)}));
  EXPECT_EQ(third[0].state, 5);
  EXPECT_EQ(second[0].state, 2);

  invalidated.clear();
  Dispatch(SkinMessage::MOUSEMOVE, 3, 4);  // same results again: nothing to repaint
  EXPECT_TRUE(invalidated.empty());
}

TEST_F(SkinDispatch, HitTestCountsBothFarEdgesAsInside) {
  struct Case {
    int px, py;
    bool inside;
  } cases[] = {
      {10, 20, true}, {40, 60, true},  {41, 60, false}, {40, 61, false},
      {9, 20, false}, {10, 19, false}, {25, 40, true},  {40, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.px << "," << c.py);
    EXPECT_EQ(HitTest(c.px, c.py, 10, 20, 30, 40), c.inside);
  }
}

TEST_F(SkinDispatch, FindControlByIdReturnsTheFirstInWalkOrder) {
  SkinControl main[] = {Make(0x200, 0, 0, 1, 1, nullptr), Make(0x300, 59, 35, 42, 46, nullptr),
                        Make(0x300, 105, 35, 42, 46, nullptr)};
  SkinControl later[] = {Make(0x300, 1, 1, 1, 1, nullptr)};
  editor.groups = {{main, 3}, {later, 1}};
  EXPECT_EQ(editor.FindControl(0x300), &main[1]);
  EXPECT_EQ(editor.FindControl(0x200), &main[0]);
  EXPECT_EQ(editor.FindControl(0x999), nullptr);
}

// Opens on a release, like every opener.
int Opener(Editor& editor, const SkinEventRecord& event, SkinControl& c) {
  seenWasOpen.push_back(editor.popup.wasOpen);
  if (event.message == SkinMessage::LBUTTONUP && editor.popup.wasOpen == 0) {
    editor.popup.open = 1;
    editor.popup.owner = c.id;
  }
  return c.state;
}
// Closes on a release while open.
int Closer(Editor& editor, const SkinEventRecord& event, SkinControl& c) {
  seenWasOpen.push_back(editor.popup.wasOpen);
  if (event.message == SkinMessage::LBUTTONUP && editor.popup.wasOpen == 1) {
    editor.popup.open = 0;
    editor.popup.owner = 0;
  }
  return c.state;
}

TEST_F(SkinDispatch, PopupFlagsChangeForHandlersOnlyAtTheEndOfADispatch) {
  SkinControl controls[] = {Make(0x1, 0, 0, 1, 1, Recorder), Make(0x2, 0, 0, 1, 1, Opener),
                            Make(0x3, 0, 0, 1, 1, Closer), Make(0x4, 0, 0, 1, 1, Recorder)};
  editor.groups = {{controls, 4}};
  for (int& s : nextState) s = 0;

  seenWasOpen.clear();
  Dispatch(SkinMessage::LBUTTONUP);  // the release that opens: nobody sees the popup open yet
  EXPECT_EQ(seenWasOpen, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(editor.popup.open, 1);
  EXPECT_EQ(editor.popup.wasOpen, 1);
  EXPECT_EQ(editor.popup.owner, 0x2);

  seenWasOpen.clear();
  Dispatch(SkinMessage::LBUTTONUP);  // the release that closes: everybody still sees it open
  EXPECT_EQ(seenWasOpen, (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_EQ(editor.popup.wasOpen, 0);

  seenWasOpen.clear();
  Dispatch(SkinMessage::MOUSEMOVE);
  EXPECT_EQ(seenWasOpen, (std::vector<int32_t>{0, 0, 0, 0}));
}

int fired = 0;
int Button(Editor& editor, const SkinEventRecord& event, SkinControl& c) {
  return StandardButton(editor, event, c, [] { ++fired; });
}

TEST_F(SkinDispatch, StandardButtonArmsOnAPressInsideAndFiresOnTheNextReleaseAnywhere) {
  struct Step {
    int32_t message;
    int x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int popupWasOpenAtPress;
    int firedExpected;
    int finalState;
  } cases[] = {
      {"press inside, release far away",
       {{SkinMessage::LBUTTONDOWN, 20, 40},
        {SkinMessage::MOUSEMOVE, 300, 400},
        {SkinMessage::LBUTTONUP, 300, 400}},
       0,
       1,
       1},
      {"press on the far corner",
       {{SkinMessage::LBUTTONDOWN, 60, 81}, {SkinMessage::LBUTTONUP, 60, 81}},
       0,
       1,
       1},
      {"press outside, release inside",
       {{SkinMessage::LBUTTONDOWN, 61, 40}, {SkinMessage::LBUTTONUP, 20, 40}},
       0,
       0,
       1},
      {"press while a popup was open",
       {{SkinMessage::LBUTTONDOWN, 20, 40}, {SkinMessage::LBUTTONUP, 20, 40}},
       1,
       0,
       1},
      {"release outside the window",
       {{SkinMessage::LBUTTONDOWN, 20, 40}, {SkinMessage::LBUTTONUP, -5, -9}},
       0,
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkinControl add[] = {SkinControl{2,
                                     {"a.bmp", "a on.bmp"},
                                     18,
                                     35,
                                     42,
                                     46,
                                     0x200,
                                     ControlKind::BUTTON,
                                     1,
                                     Button,
                                     0,
                                     nullptr}};
    editor.groups = {{add, 1}};
    editor.ResetPopup();
    editor.popup.open = editor.popup.wasOpen = c.popupWasOpenAtPress;
    fired = 0;
    Dispatch(c.steps[0].message, c.steps[0].x, c.steps[0].y);
    EXPECT_EQ(add[0].state, c.popupWasOpenAtPress || c.firedExpected == 0 ? 1 : 2);
    editor.popup.open = 0;
    for (size_t i = 1; i < c.steps.size(); ++i)
      Dispatch(c.steps[i].message, c.steps[i].x, c.steps[i].y);
    EXPECT_EQ(fired, c.firedExpected);
    EXPECT_EQ(add[0].state, c.finalState);
    EXPECT_EQ(add[0].armed, 0);
  }
}

TEST_F(SkinDispatch, ArmedButtonDoesNotFireOnAReleaseWhileAPopupWasOpenAndKeepsItsOnImage) {
  SkinControl controls[] = {SkinControl{2,
                                        {"a.bmp", "a on.bmp"},
                                        18,
                                        35,
                                        42,
                                        46,
                                        0x200,
                                        ControlKind::BUTTON,
                                        1,
                                        Button,
                                        0,
                                        nullptr},
                            SkinControl{2,
                                        {"b.bmp", "b on.bmp"},
                                        59,
                                        35,
                                        42,
                                        46,
                                        0x300,
                                        ControlKind::BUTTON,
                                        1,
                                        Button,
                                        0,
                                        nullptr}};
  editor.groups = {{controls, 2}};
  fired = 0;
  Dispatch(SkinMessage::LBUTTONDOWN, 30, 50);
  EXPECT_EQ(controls[0].state, 2);
  EXPECT_EQ(controls[1].state, 1);  // each control has its own flag
  EXPECT_EQ(invalidated, (std::vector<QRect>{QRect(18, 35, 42, 46)}));
  editor.popup.open = editor.popup.wasOpen = 1;
  Dispatch(SkinMessage::LBUTTONUP, 30, 50);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(controls[0].state, 2);
  editor.popup.open = 0;
  Dispatch(SkinMessage::MOUSEMOVE, 30, 50);  // the popup closed: the next release fires
  Dispatch(SkinMessage::LBUTTONUP, 30, 50);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(controls[0].state, 1);
}

}  // namespace
}  // namespace vellumor
