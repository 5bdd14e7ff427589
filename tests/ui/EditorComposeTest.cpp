// A message composed from nothing through the window reaches the board: add a text message
// through the Add menu, type its text, choose a direction and a speed in the popups, Send; the
// apply run saves and starts the real Player, whose reports travel through the device link to
// the simulated board, where they are decoded back into what the LEDs show.
#include <chrono>

#include "EditorTestSupport.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "platform/Clock.h"
#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "support/RecordingVoiceOutput.h"
#include "support/SimulatedBoard.h"

namespace vellumor {
namespace {

using namespace editor;
using testing::EditorFixture;

std::vector<testing::RecordedReport> AsRecorded(
    const std::vector<testing::SimulatedBoard::Report>& in) {
  std::vector<testing::RecordedReport> out;
  for (const auto& r : in) {
    testing::RecordedReport copy{};
    copy.bytes = MakeReport(r.bytes.data(), r.bytes.size());
    out.push_back(copy);
  }
  return out;
}

class EditorCompose : public EditorFixture {};

TEST_F(EditorCompose, AMessageTypedInTheWindowShowsOnTheBoardAfterSend) {
  testing::SimulatedBoard board;
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  PreviewPanel preview;
  SteadyClock clock;
  testing::RecordingVoiceOutput voice;
  Player player(device, preview, voice, clock, folder.Str(), ReportTo(&prompt));
  player.Font().Load(std::string(VELLUMOR_SOURCE_DATA) + "/VellumorFont.txt");
  worker->SetPlayer(&player);

  // Add a text message.
  Click(Center(Control(kAddId)));
  Move(60, 65);
  Click(60, 65);
  ASSERT_EQ(store->GetType(1), MessageType::TEXT);
  Paint();

  // Type its text.
  const int32_t textField = RowId(1, MessageType::TEXT, kTextField);
  ASSERT_TRUE(Visible(textField));
  Click(Center(Control(textField)));
  Field(textField)->setFocus();
  TypeText(Field(textField), QStringLiteral("HI!"));
  ASSERT_EQ(store->ReadText(1, RecordText::Content), "HI!");

  // STABLE: band 5 of the direction popup, which opens at the indicator (182, 110).
  Click(Center(Control(RowId(1, MessageType::TEXT, kTextDirection))));
  Move(190, 110 + 64);
  Click(190, 110 + 64);
  ASSERT_EQ(store->GetRollDirection(1), int(RollDirection::STABLE));
  // The fastest speed: band 8 of the speed popup at (236, 110).
  Click(Center(Control(RowId(1, MessageType::TEXT, kTextSpeed))));
  Move(240, 110 + 110);
  Click(240, 110 + 110);
  ASSERT_EQ(store->GetRollSpeedStep(1), 8);

  Click(Center(Control(kSendId)));
  ASSERT_TRUE(board.WaitForReports(4 * 4, std::chrono::seconds(20)));
  player.Stop();
  worker->StopApply();
  worker->SetPlayer(nullptr);

  const auto reports = board.Reports();
  for (const auto& r : reports) {
    ASSERT_EQ(r.bytes.size(), 9u);
    EXPECT_EQ(r.bytes[1], 0);  // the low brightness code
  }
  const auto frames = testing::DecodeFrames(AsRecorded(reports));
  ASSERT_FALSE(frames.empty());
  // A stable text shows its first screen: the glyphs of "HI!" at 6 columns each, then dark.
  const std::string text = "HI!";
  auto expectedLit = [&](int column, int row) -> int {
    const size_t glyph = size_t(column / LedFont::kGlyphColumns);
    if (glyph >= text.size()) return 0;
    const uint8_t* g = player.Font().Glyph(static_cast<unsigned char>(text[glyph]));
    return g[(column % LedFont::kGlyphColumns) * LedFont::kGlyphRows + row];
  };
  int litExpected = 0;
  for (int x = 0; x < kStandardBoard.columns; ++x) {
    for (int r = 0; r < 7; ++r) litExpected += expectedLit(x, r);
  }
  ASSERT_GT(litExpected, 10) << "the font file draws these letters";
  const auto& frame = frames.front();
  for (int x = 0; x < kStandardBoard.columns; ++x) {
    for (int r = 0; r < 7; ++r) {
      EXPECT_EQ(frame.lit[x][r], expectedLit(x, r)) << "column " << x << " row " << r;
    }
  }
  // And the settings file holds what was composed.
  const std::string ini = folder.Read("LED.ini");
  EXPECT_NE(ini.find("HI!"), std::string::npos);
}

}  // namespace
}  // namespace vellumor
