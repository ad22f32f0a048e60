// Replacing files as the record files are written: also over an existing file (which a plain
// rename cannot do on Windows), in folders with Chinese names, and without leftovers on failure.
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "platform/Files.h"
#include "platform/Gbk.h"

namespace {

using qmtest::ReadBytes;
using qmtest::TempDir;
using qmtest::U8Path;

size_t EntriesIn(const std::filesystem::path &dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(AtomicFileTest, ReplacesAnExistingRecordFile) {
  TempDir dir;
  const std::string path = dir.File("2026-12-13.TXT");
  ASSERT_TRUE(qm::WriteFileAtomically(path, "ASN0001\r\n"));
  ASSERT_TRUE(qm::WriteFileAtomically(path, "ASN0001\r\nASN0002\r\n"));
  EXPECT_EQ(ReadBytes(path), "ASN0001\r\nASN0002\r\n");
  ASSERT_TRUE(qm::WriteFileAtomically(path, std::string("a\0b", 3)));  // shorter, with a NUL
  EXPECT_EQ(ReadBytes(path), std::string("a\0b", 3));
  ASSERT_TRUE(qm::WriteFileAtomically(path, ""));
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // no temporary file left beside it
}

TEST(AtomicFileTest, FailsCleanlyAndLeavesTheTargetAlone) {
  TempDir dir;
  EXPECT_FALSE(qm::WriteFileAtomically(dir.File("no/such/folder.txt"), "x"));
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(U8Path(folder));
  EXPECT_FALSE(qm::WriteFileAtomically(folder, "x"));  // cannot replace a folder
  EXPECT_TRUE(std::filesystem::is_directory(U8Path(folder)));
  EXPECT_FALSE(qm::WriteFileAtomically("", "x"));
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // the folder only: no temporaries left
}

// The data folder and the records folder may have Chinese names (and a space, as
// "QM-738 Records" has); the file written is found under its UTF-8 name.
TEST(AtomicFileTest, ChineseFolderNamesWork) {
  TempDir dir;
  const std::string records = dir.File("数据 文件夹") + "/QM-738 Records";
  ASSERT_TRUE(qm::MakeFolders(records));
  const std::string path = records + "/今日记录.TXT";
  const std::string content = qm::GbkFromUtf8("条码 ASN0001\r\n");
  ASSERT_TRUE(qm::WriteFileAtomically(path, content));
  ASSERT_TRUE(qm::WriteFileAtomically(path, content + content));
  EXPECT_EQ(ReadBytes(path), content + content);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / U8Path("数据 文件夹") / "QM-738 Records" /
                                      U8Path("今日记录.TXT")));
  EXPECT_EQ(qm::FileNamesIn(records), std::vector<std::string>{"今日记录.TXT"});
}

}  // namespace
