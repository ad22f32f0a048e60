#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/AtomicFile.h"

namespace {

using qm::IniFile;
using qmtest::ReadBytes;
using qmtest::TempDir;
using qmtest::WriteBytes;

TEST(IniFileTest, MissingFileIsEmptyAndSaveCreatesIt) {
  TempDir dir;
  const std::string path = dir.File("Options.ini");
  IniFile ini(path);
  EXPECT_TRUE(ini.Loaded());
  EXPECT_EQ(ini.Path(), path);
  EXPECT_FALSE(ini.HasKey("Options", "SkinIndex"));
  EXPECT_EQ(ini.ReadInteger("Options", "SkinIndex", 20), 20);
  EXPECT_EQ(ini.ReadString("Options", "SkinIndex", "dflt"), "dflt");

  ini.WriteInteger("Options", "SkinIndex", 20);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadBytes(path), "[Options]\r\nSkinIndex=20\r\n");
}

TEST(IniFileTest, RoundTripThroughTheDisk) {
  TempDir dir;
  const std::string path = dir.File("t.PNT");
  {
    IniFile ini(path);
    ini.WriteString("Print", "cbPrinter", "QM738-Label");
    ini.WriteInteger("Print", "cbGetCodeMode", -1);
    ini.WriteString("Print", "edText", "");
    ini.WriteBool("Print", "cbPrintBarcode", true);
    ini.WriteBool("Print", "cbBold", false);
    ini.WriteString("HEADER", "FileType", "QM-738SinglePrintFile");
    ASSERT_TRUE(ini.Save());
  }
  EXPECT_EQ(ReadBytes(path),
            "[Print]\r\ncbPrinter=QM738-Label\r\ncbGetCodeMode=-1\r\nedText=\r\ncbPrintBarcode=1\r\n"
            "cbBold=0\r\n[HEADER]\r\nFileType=QM-738SinglePrintFile\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("Print", "cbPrinter", ""), "QM738-Label");
  EXPECT_EQ(ini.ReadInteger("Print", "cbGetCodeMode", 0), -1);
  // Present but empty is empty, not the default.
  EXPECT_TRUE(ini.HasKey("Print", "edText"));
  EXPECT_EQ(ini.ReadString("Print", "edText", "ABCDEF01234567890"), "");
  EXPECT_TRUE(ini.ReadBool("Print", "cbPrintBarcode", false));
  EXPECT_FALSE(ini.ReadBool("Print", "cbBold", true));
}

TEST(IniFileTest, WriteReplacesInPlaceAndKeepsEveryOtherLine) {
  // Mixed line ends, comments, blank lines, stray text, keys before any section, a duplicate
  // section and a last line without an end.
  const std::string original =
      "; written by hand\r\n"
      "orphan=1\n"
      "[Options]\r\n"
      "  SkinIndex = 5  \r\n"
      "Other=x\n"
      "\r\n"
      "; trailing comment of Options\r\n"
      "[Print]\n"
      "not a key line\n"
      "edText=OLD\n"
      "[options]\r\n"
      "SkinIndex=99\r\n"
      "Tail=end";
  IniFile ini = IniFile::FromBytes(original);
  EXPECT_EQ(ini.Serialize(), original);                      // parsing alone changes nothing
  EXPECT_EQ(ini.ReadInteger("OPTIONS", "skinindex", 0), 5);  // the first section of a name counts
  EXPECT_FALSE(ini.HasKey("Options", "orphan"));
  EXPECT_FALSE(ini.HasKey("Options", "Tail"));

  ini.WriteInteger("options", "SKININDEX", 7);  // existing key: in place, the file's spelling
  ini.WriteString("Options", "NewA", "a");      // new keys: after the last key line, in order
  ini.WriteString("Options", "NewB", "b");
  ini.WriteString("PRINT", "edText", "NEW");  // LF line keeps its LF
  ini.WriteString("Print", "Other", "=");     // new key in a section with a stray line
  ini.WriteString("Extra", "K", "v");         // new section at the end of the file
  ini.WriteString("options", "Tail", "z");    // the duplicate section is never written
  EXPECT_EQ(ini.Serialize(),
            "; written by hand\r\n"
            "orphan=1\n"
            "[Options]\r\n"
            "SkinIndex=7\r\n"
            "Other=x\n"
            "NewA=a\r\n"
            "NewB=b\r\n"
            "Tail=z\r\n"
            "\r\n"
            "; trailing comment of Options\r\n"
            "[Print]\n"
            "not a key line\n"
            "edText=NEW\n"
            "Other==\r\n"
            "[options]\r\n"
            "SkinIndex=99\r\n"
            "Tail=end\r\n"
            "[Extra]\r\n"
            "K=v\r\n");
  EXPECT_EQ(ini.ReadString("Print", "Other", ""), "=");
}

TEST(IniFileTest, RewritingTheSameValueKeepsTheLineAsItWas) {
  IniFile ini = IniFile::FromBytes("[A]\n  key =  1 \n");
  ini.WriteInteger("A", "KEY", 1);
  EXPECT_EQ(ini.Serialize(), "[A]\n  key =  1 \n");
}

TEST(IniFileTest, NamesAndValuesFollowTheProfileRules) {
  IniFile ini = IniFile::FromBytes(
      "\xEF\xBB\xBF[ Sec ]\r\n"  // byte order mark, blanks inside the brackets
      "\tKey\t=\t spaced value \t\r\n"
      "dq=\"quoted \"\r\n"
      "sq='x'\r\n"
      "mixed=\"x'\r\n"
      ";Key=comment\r\n"
      "dup=first\r\n"
      "DUP=second\r\n"
      "a]b=1\r\n");
  EXPECT_EQ(ini.ReadString("sec", "KEY", ""), "spaced value");
  EXPECT_EQ(ini.ReadString("Sec", "dq", ""), "quoted ");
  EXPECT_EQ(ini.ReadString("Sec", "sq", ""), "x");
  EXPECT_EQ(ini.ReadString("Sec", "mixed", ""), "\"x'");
  EXPECT_EQ(ini.ReadString("Sec", "dup", ""), "first");
  EXPECT_EQ(ini.ReadString(" Sec ", " a]b ", ""), "1");
  EXPECT_FALSE(ini.HasKey("Sec", ";Key"));
  EXPECT_FALSE(ini.HasKey("", "Key"));
}

TEST(IniFileTest, IntegerAndBooleanParsing) {
  struct Case {
    const char *value;
    int integer;   // with default -7
    bool boolean;  // with default false
  };
  const Case cases[] = {
      {"0", 0, false},
      {"2", 2, true},
      {"-1", -1, true},
      {"+15", 15, true},
      {" 42 ", 42, true},
      {"0x1F", 31, true},
      {"0X1f", 31, true},
      {"$10", 16, true},
      {"-0x10", -16, true},
      {"0xFFFFFFFF", -1, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483647 - 1, true},
      {"2147483648", -7, false},
      {"0x100000000", -7, false},
      {"99999999999999999999", -7, false},
      {"yes", -7, false},
      {"true", -7, false},
      {"", -7, false},
      {"1.5", -7, false},
      {"12abc", -7, false},
      {"- 1", -7, false},
      {"0x", -7, false},
      {"+", -7, false},
      {"\"3\"", 3, true},
  };
  for (const Case &c : cases) {
    IniFile ini = IniFile::FromBytes(std::string("[S]\nk=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", -7), c.integer) << c.value;
    EXPECT_EQ(ini.ReadBool("S", "k", false), c.boolean) << c.value;
  }
  IniFile yes = IniFile::FromBytes("[S]\nk=yes\n");
  EXPECT_TRUE(yes.ReadBool("S", "k", true));  // not an integer: the default
}

TEST(IniFileTest, GbkBytesSurviveAndDoubleByteNamesAreNotCaseFolded) {
  // "仪器" = d2 c7 c6 f7; 0x81 0x41 and 0x81 0x61 are two different characters whose trail bytes
  // look like 'A' and 'a'; 0x81 0x5D has a trail byte that looks like ']'.
  const std::string text = "\xD2\xC7\xC6\xF7 \x80 \xFF";
  IniFile ini = IniFile::FromBytes("[\x81\x41]\r\nk=1\r\n[\x81\x5D]\r\nk=2\r\n");
  EXPECT_EQ(ini.ReadString("\x81\x41", "k", ""), "1");
  EXPECT_FALSE(ini.HasKey("\x81\x61", "k"));
  EXPECT_EQ(ini.ReadString("\x81\x5D", "k", ""), "2");

  ini.WriteString("\x81\x5D", "\xD2\xC7", text);
  ini.WriteString("\xC6\xF7", "Memo", text);
  EXPECT_EQ(ini.ReadString("\x81\x5D", "\xD2\xC7", ""), text);
  EXPECT_EQ(ini.ReadString("\xC6\xF7", "MEMO", ""), text);
  EXPECT_EQ(ini.Serialize(), "[\x81\x41]\r\nk=1\r\n[\x81\x5D]\r\nk=2\r\n\xD2\xC7=" + text +
                                 "\r\n[\xC6\xF7]\r\nMemo=" + text + "\r\n");
}

TEST(IniFileTest, WritesThatWouldBreakTheFileAreContained) {
  IniFile ini = IniFile::FromBytes("[A]\r\nk=1\r\n");
  ini.WriteString("A", "k", "2\r\n[Evil]\r\nx=y");  // a value cannot add lines
  ini.WriteString("A", "a=b", "1");                 // nor a key or section that cannot be read back
  ini.WriteString("A", "[B]", "1");
  ini.WriteString("A", ";c", "1");
  ini.WriteString("A]", "k", "1");
  ini.WriteString("A\nB", "k", "1");
  ini.WriteString("", "k", "1");
  ini.WriteString("A", " ", "1");
  ini.WriteString("B\x81", "k", "1");  // a trailing lead byte would swallow the ']'
  EXPECT_EQ(ini.Serialize(), "[A]\r\nk=2\r\n");
  EXPECT_FALSE(ini.HasKey("Evil", "x"));
}

// A CR alone ends a line as CR LF and LF do (Windows reads profile files so); every line keeps its
// own end through a write.
TEST(IniFileTest, ALoneCarriageReturnEndsALine) {
  IniFile ini = IniFile::FromBytes("[A]\rk=1\r\n[B]\nj=2\rlast=3");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "1");
  EXPECT_EQ(ini.ReadString("B", "j", ""), "2");
  EXPECT_EQ(ini.ReadString("B", "last", ""), "3");
  EXPECT_FALSE(ini.HasKey("A", "j"));
  ini.WriteString("B", "j", "9");
  EXPECT_EQ(ini.Serialize(), "[A]\rk=1\r\n[B]\nj=9\rlast=3");
  // A CR at the very end, and CR CR LF: an empty line between.
  const IniFile tail = IniFile::FromBytes("[A]\r\rk=1\r\r\nx=2\r");
  EXPECT_EQ(tail.ReadString("A", "k", ""), "1");
  EXPECT_EQ(tail.ReadString("A", "x", ""), "2");
  EXPECT_EQ(tail.Serialize(), "[A]\r\rk=1\r\r\nx=2\r");
}

TEST(IniFileTest, UnreadableFileIsNotOverwritten) {
  TempDir dir;
  const std::string path = dir.File("Options.ini");
  std::filesystem::create_directory(path);  // exists, cannot be read as a file
  IniFile ini(path);
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ReadInteger("Options", "SkinIndex", 20), 20);
  ini.WriteInteger("Options", "SkinIndex", 3);
  EXPECT_FALSE(ini.Save());
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
