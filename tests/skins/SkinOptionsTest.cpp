// The skin index in the options file: defaults, bad values, and other sections left alone.
#include <gtest/gtest.h>

#include <QDir>

#include "SkinTestSupport.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/IniFile.h"
#include "skins/SkinOptions.h"

namespace qmtest {
namespace {

class SkinOptions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path() const { return dir_.filePath(QStringLiteral("Options.ini")).toStdString(); }
  QString QPath() const { return dir_.filePath(QStringLiteral("Options.ini")); }
  QTemporaryDir dir_;
};

TEST_F(SkinOptions, FirstRunUsesTwentyAndCreatesTheFileAtShutdown) {
  EXPECT_EQ(qm::LoadOptions(Path()), 20);
  ASSERT_TRUE(qm::SaveOptions(Path(), qm::LoadOptions(Path())));
  EXPECT_EQ(ReadBytes(QPath()), QByteArray("[Options]\r\nSkinIndex=20\r\n"));
  EXPECT_EQ(qm::LoadOptions(Path()), 20);
}

TEST_F(SkinOptions, ValuesAsTheyAreRead) {
  const struct {
    const char *file;
    int expected;
  } cases[] = {
      {"[Options]\r\nSkinIndex=5\r\n", 5},
      {"[options]\nskinindex = 7 \n", 7},      // names ignore case, values are trimmed
      {"[Options]\r\nSkinIndex=abc\r\n", 20},  // not a number
      {"[Options]\r\nSkinIndex=\r\n", 20},     // empty
      {"[Options]\r\nSkinIndex=5x\r\n", 20},   // trailing garbage
      {"[Options]\r\nOther=1\r\n", 20},        // key missing
      {"[Print]\r\nSkinIndex=3\r\n", 20},      // key in another section
      {"[Options]\r\nSkinIndex=99\r\n", 99},   // an integer naming no skin: kept (designed look)
      {"[Options]\r\nSkinIndex=-1\r\n", -1},
      {"[Options]\r\nSkinIndex=0\r\n", 0},
      {"[Options]\r\nSkinIndex=22\r\n", 22},
  };
  for (const auto &c : cases) {
    WriteBytes(QPath(), c.file);
    EXPECT_EQ(qm::LoadOptions(Path()), c.expected) << c.file;
  }
}

TEST_F(SkinOptions, SavingChangesOnlyTheSkinIndex) {
  // The instrument's key where the program reads it, in the section before the skin's.
  const QByteArray before =
      "; settings\r\n[Print]\r\ncbPrinter=QM738-Label\r\nedText=ABC\r\n\r\n"
      "[Instrument]\r\nInfoMaskConstant=0x1234\r\n\r\n"
      "[Options]\r\nSkinIndex=20\r\nLater=x\r\n";
  WriteBytes(QPath(), before);
  ASSERT_EQ(qm::InfoMaskConstantSetting(qm::IniFile(Path())), 0x1234u);
  ASSERT_TRUE(qm::SaveOptions(Path(), 5));
  QByteArray expected = before;
  expected.replace("SkinIndex=20", "SkinIndex=5");
  EXPECT_EQ(ReadBytes(QPath()), expected);
  EXPECT_EQ(qm::InfoMaskConstantSetting(qm::IniFile(Path())), 0x1234u);

  // A file with only the print settings gains the section at its end.
  const QByteArray printOnly = "[Print]\r\ncbPrinter=QM738-PDF\r\n";
  WriteBytes(QPath(), printOnly);
  ASSERT_TRUE(qm::SaveOptions(Path(), 11));
  EXPECT_EQ(ReadBytes(QPath()), printOnly + "[Options]\r\nSkinIndex=11\r\n");
  EXPECT_EQ(qm::LoadOptions(Path()), 11);
}

TEST_F(SkinOptions, AnUnreadableFileGivesTheDefaultAndIsNotReplaced) {
  // A folder where the file should be cannot be read as a file.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Options.ini")));
  EXPECT_EQ(qm::LoadOptions(Path()), 20);
  EXPECT_FALSE(qm::SaveOptions(Path(), 5));
  EXPECT_TRUE(QFileInfo(QPath()).isDir());
}

}  // namespace
}  // namespace qmtest
