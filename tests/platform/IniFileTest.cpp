#include <gtest/gtest.h>

#include <string>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

struct GetCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
};

void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class IniFileGet : public ::testing::TestWithParam<GetCase> {};

TEST_P(IniFileGet, ReadsTheValue) {
  IniFile ini;
  ini.Parse(GetParam().file);
  EXPECT_EQ(ini.Get(GetParam().section, GetParam().key), GetParam().expected);
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileGet,
    ::testing::Values(
        GetCase{"Plain", "[S]\nKey=Value\n", "S", "Key", "Value"},
        GetCase{"SectionAndKeyIgnoreCase", "[mEsSaGe]\nKEY=Value\n", "Message", "key", "Value"},
        GetCase{"ValueKeepsCase", "[S]\nK=MiXeD\n", "S", "K", "MiXeD"},
        GetCase{"Crlf", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
        GetCase{"LastLineWithoutBreak", "[S]\nK=end", "S", "K", "end"},
        GetCase{"BlanksTrimmedAroundKeyAndValue", "[ S ]\n  K \t=  two words \t\n", "S", "K",
                "two words"},
        GetCase{"QuotesKept", "[S]\nK=\"quoted\"\n", "S", "K", "\"quoted\""},
        GetCase{"EqualsInValue", "[S]\nK=a=b\n", "S", "K", "a=b"},
        GetCase{"CutAt255", "[S]\nK=" + kLong + "\n", "S", "K", std::string(255, 'x')},
        GetCase{"CutAtNul", std::string("[S]\nK=ab\0cd\n", 12), "S", "K", "ab"},
        GetCase{"EmptyValue", "[S]\nK=\n", "S", "K", ""},
        GetCase{"MissingKey", "[S]\nK=v\n", "S", "Other", ""},
        GetCase{"MissingSection", "[S]\nK=v\n", "T", "K", ""},
        GetCase{"KeyBeforeAnySectionIsNotFound", "K=v\n[S]\n", "S", "K", ""},
        GetCase{"KeyOfAnotherSectionIsNotFound", "[S]\n[T]\nK=v\n", "S", "K", ""},
        GetCase{"FirstDuplicateKeyWins", "[S]\nK=first\nK=second\n", "S", "K", "first"},
        GetCase{"FirstDuplicateSectionWins", "[S]\nA=1\n[T]\n[S]\nA=2\nB=3\n", "S", "A", "1"},
        GetCase{"KeyOnlyInSecondDuplicateSectionIsNotFound", "[S]\nA=1\n[s]\nB=3\n", "S", "B", ""},
        GetCase{"CommentIsNoKey", "[S]\n;K=v\n#K=w\n", "S", "K", ""},
        GetCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
        GetCase{"HeaderWithoutBracketIsNoSection", "[S\nK=v\n", "S", "K", ""},
        GetCase{"BinaryBytesInValue", "[S]\nK=\x01\xff\x80z\n", "S", "K", "\x01\xff\x80z"},
        GetCase{"Cp1252Text", "[S]\nK=caf\xE9\n", "S", "K", "caf\xE9"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(IniFile, LinesOfAnyLengthAndJunkParseWithoutLosingTheRest) {
  std::string file = "[S]\n" + std::string(1 << 20, 'j') + "\n";
  for (int i = 0; i < 256; ++i) file += static_cast<char>(i);
  file += "\n[T]\nK=v\n";
  IniFile ini;
  ini.Parse(file);
  EXPECT_EQ(ini.Get("T", "K"), "v");
  EXPECT_EQ(ini.Serialize(), file);
}

TEST(IniFile, SetReplacesTheFirstKeyAndKeepsEverythingElse) {
  const std::string file =
      "; written by hand\n"
      "[Other]\n"
      "Unknown=keep me\n"
      "\n"
      "[Message]\n"
      "  k = old  \n"
      "Extra=1\n"
      "K=duplicate\n"
      "\n"
      "[Last]\n"
      "X=y\n";
  IniFile ini;
  ini.Parse(file);
  ini.Set("message", "K", "new");
  ini.Set("Message", "Added", "2");
  EXPECT_EQ(ini.Serialize(),
            "; written by hand\n"
            "[Other]\n"
            "Unknown=keep me\n"
            "\n"
            "[Message]\n"
            "K=new\n"
            "Extra=1\n"
            "K=duplicate\n"
            "Added=2\n"
            "\n"
            "[Last]\n"
            "X=y\n");
}

TEST(IniFile, SetKeepsTheLineEndingStyle) {
  struct Case {
    std::string file;
    std::string expected;
  } cases[] = {
      {"[S]\r\nA=1\r\n", "[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3\r\n"},
      {"[S]\nA=1\n", "[S]\nA=1\nB=2\n[T]\nC=3\n"},
      {"[S]\nA=1", "[S]\nA=1\nB=2\n[T]\nC=3\n"},  // a last line without a break gets one
      {"", "[S]\r\nB=2\r\n[T]\r\nC=3\r\n"},       // a new file is written with CRLF
      {"[S]\r\nA=1", "[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3\r\n"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.Parse(c.file);
    ini.Set("S", "B", "2");
    ini.Set("T", "C", "3");
    EXPECT_EQ(ini.Serialize(), c.expected) << "file: " << c.file;
  }
}

TEST(IniFile, SetValueIsOneLineAndReadsBack) {
  IniFile ini;
  ini.Parse("[S]\nK=v\n");
  ini.Set("S", "K", "first\nMessageTotalNumber=8\r\nmore");
  ini.Set("S", "E", "");
  EXPECT_EQ(ini.Serialize(), "[S]\nK=first\nE=\n");
  IniFile again;
  again.Parse(ini.Serialize());
  EXPECT_EQ(again.Get("S", "K"), "first");
  EXPECT_EQ(again.Get("S", "MessageTotalNumber"), "");
  EXPECT_EQ(again.Get("S", "E"), "");
}

TEST(IniFile, SaveReplacesTheFileAndLoadReadsIt) {
  testing::TempProgramFolder folder;
  const std::string path = (folder / "LED.ini").string();
  IniFile ini;
  EXPECT_FALSE(ini.Load(path));
  ini.Set("S", "K", "v");
  ASSERT_TRUE(ini.Save(path));
  IniFile loaded;
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.Get("s", "k"), "v");
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(ProfileNumber, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},
      {"  -17", -17},
      {"+8", 8},
      {"\t12abc", 12},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"3.9", 3},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483648},
      {"-99999999999999999999", -2147483647 - 1},
      {"200", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(ProfileNumber(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vellumor

namespace vellumor {
namespace {

// Files as other editors save them: UTF-16 with its mark (either byte order, a character
// beyond the code page, a pair of surrogates, an odd last byte) and CR-only line ends.
TEST(IniFileForms, Utf16IsConvertedAndCrOnlyLinesAreLines) {
  const std::string le("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\xE9\0\xAC\x20|\0\x3D\xD8\x00\xDE\r\0\n\0x",
                       31);
  IniFile a;
  a.Parse(le);
  EXPECT_EQ(a.Form(), IniFile::SourceForm::Utf16);
  EXPECT_EQ(a.Get("s", "k"), "\xE9\x80|?");
  const std::string be("\xFE\xFF\0[\0s\0]\0\n\0k\0=\0v", 16);
  IniFile b;
  b.Parse(be);
  EXPECT_EQ(b.Form(), IniFile::SourceForm::Utf16);
  EXPECT_EQ(b.Get("s", "k"), "v");

  IniFile c;
  c.Parse("[s]\rk=v\rother=w");
  EXPECT_EQ(c.Form(), IniFile::SourceForm::CrLineEnds);
  EXPECT_EQ(c.Get("s", "k"), "v");
  EXPECT_EQ(c.Get("s", "other"), "w");
  c.Set("s", "new", "n");
  EXPECT_EQ(c.Serialize(), "[s]\rk=v\rother=w\rnew=n\r");

  IniFile d;
  d.Parse("\xEF\xBB\xBF[s]\r\nk=v\r\n");
  EXPECT_EQ(d.Form(), IniFile::SourceForm::Plain);
  EXPECT_EQ(d.Get("s", "k"), "v");
}

}  // namespace
}  // namespace vellumor
