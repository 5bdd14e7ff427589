#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "live/AppRegistry.h"
#include "live/Charts.h"
#include "live/DigitFont.h"
#include "live/Fields.h"
#include "live/LiveRotation.h"
#include "support/TempProgramFolder.h"

namespace vellumor::live {
namespace {

// A screen as 7 rows of `width` characters, top row first, '#' lit.
std::vector<std::string> Rows(const std::vector<uint8_t>& columns, size_t first = 0,
                              size_t width = 21) {
  std::vector<std::string> rows(7, std::string(width, '.'));
  for (int r = 0; r < 7; ++r)
    for (size_t x = 0; x < width; ++x)
      if (columns[(first + x) * 8 + (6 - r)] != 0) rows[r][x] = '#';
  return rows;
}

DigitFont ShippedDigits() {
  DigitFont font;
  std::string error;
  EXPECT_TRUE(font.Load(std::string(VELLUMOR_SOURCE_DATA) + "/VellumorDigits.txt", error)) << error;
  return font;
}

const std::vector<std::string> kClock1234 = {
    "...#..###...###.#.#..", "..##....#.....#.#.#..", "...#....#.#...#.#.#..",
    "...#..###....##.###..", "...#..#...#...#...#..", "...#..#.......#...#..",
    "..###.###...###...#..",
};

TEST(Fields, ExpandAtAFixedTime) {
  // Saturday 2 January 2027, 09:05:07, up 1 day 2 hours 3 minutes 4 seconds.
  const FieldValues v{MakeCivil(2027, 1, 2, 9, 5, 7), 93784};
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"{time}", "09:05"},
      {"{time:%H:%M:%S}", "09:05:07"},
      {"{time:%d.%m.%y %Y}", "02.01.27 2027"},
      {"{time:%a %b %j}", "Sat Jan 002"},
      {"{time:100%%}", "100%"},
      {"{date}", "2027-01-02"},
      {"{countdown:2027-12-31T23:59}", "363d 14h 53m"},
      {"{countdown:2027-01-02T09:06}", "0d 0h 0m"},  // 53 s left: whole minutes
      {"{countdown:2026-01-01T00:00}", "0d 0h 0m"},  // past
      {"{uptime}", "1d 2h 3m"},
      {"It is {time} now", "It is 09:05 now"},
      // Not fields: shown as written.
      {"{weather}", "{weather}"},
      {"{time:%Q}", "{time:%Q}"},
      {"{time:}", "{time:}"},
      {"{time:%}", "{time:%}"},
      {"{date:x}", "{date:x}"},
      {"{countdown:2027-02-30T10:00}", "{countdown:2027-02-30T10:00}"},
      {"{countdown:soon}", "{countdown:soon}"},
      {"{time", "{time"},
      {"{{time}}", "{09:05}"},
      {"}{", "}{"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFields(c.text, v), c.shown) << c.text;
  EXPECT_TRUE(HasFields("a {time} b"));
  EXPECT_FALSE(HasFields("a {weather} b"));
}

TEST(Fields, OutputIsBounded) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "{time:%Y%Y%Y}";
  EXPECT_LE(ExpandFields(text, FieldValues{}).size(), kMaxExpandedBytes);
}

TEST(DigitFont, ClockFitsOneScreenAndTheColonBlinksInPlace) {
  const DigitFont font = ShippedDigits();
  EXPECT_EQ(Rows(font.RenderScreen("12:34")), kClock1234);
  std::vector<std::string> dark = kClock1234;
  for (auto& row : dark) row[10] = '.';
  EXPECT_EQ(Rows(font.RenderScreen("12:34", ':')), dark);
  for (const char* t : {"00:00", "23:59", "88:88"}) EXPECT_LE(font.RenderedWidth(t), 21) << t;
}

TEST(DigitFont, DamagedFilesAreRefusedInWords) {
  const std::string good = "glyph 0\n###\n#.#\n#.#\n#.#\n#.#\n#.#\n###\n";
  std::string all;
  for (const char* c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", "space"})
    all += "glyph " + std::string(c) + "\n#\n#\n#\n#\n#\n#\n#\n";
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"", "no glyph for \"0\""},
      {good, "no glyph for \"1\""},
      {"glyph 0\n###\n#.#\n", "line 4: the glyph has fewer than 7 rows"},
      {"glyph 0\n###\n#.\n#.#\n#.#\n#.#\n#.#\n###\n", "line 3: the rows of a glyph"},
      {"glyph 0\n###\n#x#\n#.#\n#.#\n#.#\n#.#\n###\n", "line 3: only '#' and '.'"},
      {"glyph A\n", "line 1: \"A\" is not a character"},
      {"hello\n", "line 1: expected \"glyph C\""},
      {"glyph 0\n######\n", "line 2: a row must be 1 to 5"},
      {all + "glyph 0\n#\n#\n#\n#\n#\n#\n#\n", "glyph \"0\" is given twice"},
  };
  for (const auto& c : cases) {
    DigitFont font;
    std::string ignored;
    ASSERT_TRUE(font.Parse(all, ignored));
    std::string error;
    EXPECT_FALSE(font.Parse(c.text, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(font.Width('0'), 1) << "a refused file leaves the font as it was";
  }
}

TEST(Charts, BarsAndProgressForATableOfValues) {
  struct Case {
    std::vector<double> values;
    double max;
    std::vector<std::string> rows;
  };
  const Case bars[] = {
      {{1, 2, 3, 4, 5, 6, 7},
       0,
       {"......#..............", ".....##..............", "....###..............",
        "...####..............", "..#####..............", ".######..............",
        "#######.............."}},
      // Scaled to the given maximum: 5 of 10 is 3.5, drawn 4 high; above it stays 7; below 0 is 0.
      {{5, 10, 20, -3, 0.8},
       10,
       {".##..................", ".##..................", ".##..................",
        "###..................", "###..................", "###..................",
        "###.#................"}},
      {{0, 0}, 0, std::vector<std::string>(7, std::string(21, '.'))},
  };
  for (const Case& c : bars) EXPECT_EQ(Rows(DrawBars(c.values, c.max)), c.rows);
  const std::string track(21, '#'), none(21, '.');
  const struct {
    double percent;
    int filled;
  } progress[] = {{0, 0}, {50, 11}, {100, 21}, {4, 1}, {-5, 0}, {250, 21}};
  for (const auto& p : progress) {
    std::string full = std::string(p.filled, '#') + std::string(21 - p.filled, '.');
    const std::vector<std::string> rows = {none, full, full, track, full, full, none};
    EXPECT_EQ(Rows(DrawProgress(p.percent)), rows) << p.percent;
  }
}

App TextApp(const std::string& name, const std::string& text, int64_t lifetime = 0) {
  App a;
  a.name = name;
  a.text = text;
  a.lifetime = lifetime;
  return a;
}

TEST(AppRegistry, RefusesBadAppsInWords) {
  FixedWallClock clock;
  AppRegistry apps("", clock, nullptr);
  App bad = TextApp("Temp", "x");
  EXPECT_NE(apps.Set(bad).find("name"), std::string::npos);
  bad = TextApp("clock", "x");
  EXPECT_NE(apps.Set(bad).find("built-in"), std::string::npos);
  bad = TextApp("t", "");
  EXPECT_NE(apps.Set(bad).find("needs a text"), std::string::npos);
  bad = TextApp("t", "x");
  bad.every = 0;
  EXPECT_NE(apps.Set(bad).find("every"), std::string::npos);
  bad = TextApp("t", "x");
  bad.kind = AppKind::Bars;
  bad.values.assign(22, 1);
  EXPECT_NE(apps.Set(bad).find("1 to 21"), std::string::npos);
  EXPECT_TRUE(apps.List().empty());
}

TEST(AppRegistry, PositionEveryAndExpiry) {
  FixedWallClock clock(1000);
  AppRegistry apps("", clock, nullptr);
  App third = TextApp("third", "3");
  third.position = 3;
  App late = TextApp("late", "x");
  late.position = 8;
  App sometimes = TextApp("sometimes", "s", 60);
  sometimes.every = 3;
  for (const App& a : {third, late, sometimes}) ASSERT_EQ(apps.Set(a), "");
  auto names = [&](int row, int last, uint64_t pass) {
    std::string s;
    for (const App& a : apps.DueAfter(row, last, pass)) s += a.name + " ";
    return s;
  };
  EXPECT_EQ(names(3, 5, 0), "third ");
  EXPECT_EQ(names(5, 5, 0), "late sometimes ");  // past the last message: after the last
  EXPECT_EQ(names(5, 5, 1), "late ");
  EXPECT_EQ(names(5, 5, 3), "late sometimes ");
  EXPECT_EQ(names(0, 0, 0), "third late sometimes ");  // no messages: all after "none"
  clock.Advance(59);
  EXPECT_EQ(names(5, 5, 0), "late sometimes ");
  clock.Advance(1);
  EXPECT_EQ(names(5, 5, 0), "late ");  // its lifetime is over: gone at this boundary
  EXPECT_EQ(apps.List().size(), 2u);
  // Set again, its lifetime starts anew.
  ASSERT_EQ(apps.Set(sometimes), "");
  clock.Advance(59);
  EXPECT_EQ(apps.List().size(), 3u);
}

TEST(AppRegistry, KeptAcrossARestartWithTheirExpiry) {
  testing::TempProgramFolder folder;
  const std::string path = folder.Str() + "/state/apps.json";
  FixedWallClock clock(5000);
  {
    AppRegistry apps(path, clock, nullptr);
    ASSERT_EQ(apps.Set(TextApp("temp", "{time} 21.5 C", 900)), "");
    ASSERT_EQ(apps.Set(TextApp("motd", "hello")), "");
    App load = TextApp("load", "");
    load.kind = AppKind::Bars;
    load.values = {1, 2.5, 3};
    load.label = "CPU";
    ASSERT_EQ(apps.Set(load), "");
  }  // written as it ends
  clock.Advance(899);
  {
    AppRegistry apps(path, clock, nullptr);
    apps.Load();
    const auto list = apps.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].text, "{time} 21.5 C");
    EXPECT_EQ(list[0].expiresAt, 5900);
    EXPECT_EQ(list[2].values, (std::vector<double>{1, 2.5, 3}));
  }
  clock.Advance(1);  // expired while the program was not running
  AppRegistry apps(path, clock, nullptr);
  apps.Load();
  ASSERT_EQ(apps.List().size(), 2u);
  EXPECT_EQ(apps.List()[0].name, "motd");
}

TEST(AppRegistry, DamagedFileIsLoggedAndStartsEmpty) {
  testing::TempProgramFolder folder;
  const std::string path = folder.Str() + "/apps.json";
  FixedWallClock clock;
  const char* files[] = {
      "{not json",
      "[]",
      "{\"version\":2,\"apps\":[]}",
      "{\"version\":1,\"apps\":[{\"name\":\"x\",\"kind\":\"text\",\"text\":7}]}",
      "{\"version\":1,\"apps\":[{\"name\":\"x\",\"kind\":\"text\",\"text\":\"a\",\"every\":1e99}]}",
      "{\"version\":1,\"apps\":[{\"name\":\"x\",\"text\":\"a\"},{\"name\":\"x\",\"text\":\"b\"}]}",
      "{\"version\":1,\"apps\":[{\"name\":\"x\",\"kind\":\"rocket\"}]}",
  };
  for (const char* text : files) {
    std::ofstream(path, std::ios::trunc) << text;
    std::vector<std::string> logged;
    AppRegistry apps(path, clock, [&logged](const std::string& m) { logged.push_back(m); });
    apps.Load();
    EXPECT_TRUE(apps.List().empty()) << text;
    ASSERT_EQ(logged.size(), 1u) << text;
    EXPECT_NE(logged[0].find("is damaged"), std::string::npos) << logged[0];
  }
}

// The rotation's compiled apps, against screens drawn by hand.
TEST(LiveRotation, ClockAndChartsCompileToTheScreensDrawnByHand) {
  const DigitFont digits = ShippedDigits();
  LedFont font;
  FixedWallClock clock;
  clock.Set(MakeCivil(2027, 1, 2, 12, 34, 58));
  AppRegistry apps("", clock, nullptr);
  LiveRotation rotation(apps, clock, font, digits, "");
  App app;
  app.name = "clock";
  app.kind = AppKind::Clock;
  app.blink = true;
  std::vector<Interlude> out;
  rotation.Compose(app, out);
  ASSERT_EQ(out.size(), 1u);
  const CompiledMessage& c = out[0].compiled;
  EXPECT_EQ(c.rollDirection, RollDirection::STABLE);
  ASSERT_EQ(c.columnCount, 21 * kClockSeconds);
  std::vector<std::string> dark = kClock1234;
  for (auto& row : dark) row[10] = '.';
  EXPECT_EQ(Rows(c.columns, 0), kClock1234);   // :58
  EXPECT_EQ(Rows(c.columns, 21), dark);        // :59
  std::vector<std::string> next = kClock1234;  // 12:35 at :00
  const std::vector<std::string> five = {"###", "#..", "#..", "###", "..#", "..#", "###"};
  for (int r = 0; r < 7; ++r) next[r].replace(16, 3, five[r]);
  EXPECT_EQ(Rows(c.columns, 42), next);

  app = App{};
  app.name = "load";
  app.kind = AppKind::Progress;
  app.percent = 50;
  out.clear();
  rotation.Compose(app, out);
  ASSERT_EQ(out.size(), 1u);  // no label: the chart alone
  EXPECT_EQ(out[0].compiled.columnCount, 21 * kChartSeconds);
  EXPECT_EQ(std::vector<uint8_t>(out[0].compiled.columns.begin(),
                                 out[0].compiled.columns.begin() + 21 * 8),
            DrawProgress(50));
  app.label = "CPU";
  out.clear();
  rotation.Compose(app, out);
  ASSERT_EQ(out.size(), 2u);  // the label scrolls in first
  EXPECT_EQ(out[0].compiled.rollDirection, RollDirection::LEFT);
  EXPECT_EQ(out[0].compiled.type, MessageType::TEXT);
}

// On a wider board the standing screens are that board's: the clock centred in its columns, the
// progress row filled across all of them.
TEST(LiveRotation, StandingScreensTakeTheBoardsWidth) {
  constexpr BoardModel kWide{
      32, 8, 40, 8, 4, 1, false, LedReport{{0x00, 0xFF, 0, 0, 0, 0, 0, 0}, 8}, 0x1D34, 0x0A00};
  const DigitFont digits = ShippedDigits();
  LedFont font;
  FixedWallClock clock;
  clock.Set(MakeCivil(2027, 1, 2, 12, 34, 58));
  AppRegistry apps("", clock, nullptr);
  LiveRotation rotation(apps, clock, font, digits, "", kWide);
  App app;
  app.name = "clock";
  app.kind = AppKind::Clock;
  std::vector<Interlude> out;
  rotation.Compose(app, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].compiled.board, &kWide);
  ASSERT_EQ(out[0].compiled.columnCount, 32 * kClockSeconds);
  std::vector<std::string> wide = kClock1234;  // the 17 columns of "12:34" from column 7
  for (auto& row : wide) row = "....." + row + "......";
  EXPECT_EQ(Rows(out[0].compiled.columns, 0, 32), wide);

  app = App{};
  app.name = "build";
  app.kind = AppKind::Progress;
  app.percent = 50;
  out.clear();
  rotation.Compose(app, out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].compiled.columnCount, 32 * kChartSeconds);
  const std::string filled = std::string(16, '#') + std::string(16, '.');
  const std::vector<std::string> progress = {std::string(32, '.'),
                                             filled,
                                             filled,
                                             std::string(16, '#') + std::string(16, '#'),
                                             filled,
                                             filled,
                                             std::string(32, '.')};
  EXPECT_EQ(Rows(out[0].compiled.columns, 0, 32), progress);
}

}  // namespace
}  // namespace vellumor::live
