/*
 * Tests the file helpers, the data-folder choice and the local time of day, using a temporary
 * folder and Chinese names throughout. ReadWholeFile is checked for telling a missing file from
 * one that cannot be read, for emptying its output on a miss, and for its byte cap. MakeFolders
 * and FileNamesIn are tried on nested, existing and missing folders. The data folder comes from an
 * override, or else from the executable's folder when that is writable and the user's folder
 * otherwise. The override is set and then cleared within one test, so the default choice is tested
 * after it.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "TempDir.h"
#include "platform/AppPaths.h"
#include "platform/LocalTime.h"

namespace {

using qm::ReadFileOutcome;
using qmtest::TempDir;
using qmtest::U8Path;
using qmtest::WriteBytes;

// bytes starts non-empty and error at -1, so the test can see that a miss empties the output and
// sets ENOENT.
TEST(FilesTest, ReadWholeFileTellsMissingFromUnreadable) {
  TempDir dir;
  std::string bytes = "left over";
  int error = -1;
  EXPECT_EQ(qm::ReadWholeFile(dir.File("none.txt"), bytes, &error), ReadFileOutcome::kMissing);
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(bytes.empty());
  // A missing parent folder also counts as missing, not as a failure.
  EXPECT_EQ(qm::ReadWholeFile(dir.File("no/folder/file.txt"), bytes), ReadFileOutcome::kMissing);

  const std::string folder = dir.File("文件夹");
  std::filesystem::create_directory(U8Path(folder));
  // A folder exists but cannot be read as a file, so the result is kFailed with a nonzero error
  // rather than kMissing.
  EXPECT_EQ(qm::ReadWholeFile(folder, bytes, &error), ReadFileOutcome::kFailed);
  EXPECT_NE(error, 0);

  // The 200000 bytes plus "\0end" show that the read goes on past one buffer and keeps the NUL. A
  // success sets error to 0.
  const std::string big(200000, 'x');  // more than one read's buffer
  const std::string file = dir.File("记录.TXT");
  WriteBytes(file, big + std::string("\0end", 4));
  EXPECT_EQ(qm::ReadWholeFile(file, bytes, &error), ReadFileOutcome::kRead);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(bytes, big + std::string("\0end", 4));
  // At most maxBytes, the rest left unread (a result file is read as far as its record goes).
  EXPECT_EQ(qm::ReadWholeFile(file, bytes, nullptr, 10), ReadFileOutcome::kRead);
  EXPECT_EQ(bytes, std::string(10, 'x'));
  // A cap of 0 reads nothing and still reports kRead.
  EXPECT_EQ(qm::ReadWholeFile(file, bytes, nullptr, 0), ReadFileOutcome::kRead);
  EXPECT_TRUE(bytes.empty());
}

TEST(FilesTest, FoldersAndTheirFiles) {
  TempDir dir;
  const std::string nested = dir.File("一/二/三");
  EXPECT_TRUE(qm::MakeFolders(nested));
  // A second call on a folder that already exists still returns true.
  EXPECT_TRUE(qm::MakeFolders(nested));  // already there
  EXPECT_FALSE(qm::MakeFolders(""));
  WriteBytes(nested + "/2026-12-13.reads.csv", "x");
  WriteBytes(nested + "/日期.TXT", "y");
  // A folder named like a csv file shows that only files are listed. The sort is there because the
  // list's order is not relied on.
  std::filesystem::create_directory(U8Path(nested + "/sub.reads.csv"));  // a folder is not listed
  std::vector<std::string> names = qm::FileNamesIn(nested);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2026-12-13.reads.csv", "日期.TXT"}));
  EXPECT_TRUE(qm::FileNamesIn(dir.File("missing")).empty());
  EXPECT_EQ(qm::Utf8FromPath(qm::PathFromUtf8("QM-738 Records/今日")), "QM-738 Records/今日");
}

// The data folder may be a folder with a Chinese name; files in it are found by their UTF-8 path.
#ifndef _WIN32
TEST(AppPathsTest, PackagedProgramsKeepTheirDataOutOfSystemFolders) {
  // "/usrlocal" in the list below is not a system folder though "/usr" is, so the match goes by
  // whole path parts, not by text prefix.
  for (const char *dir : {"/usr/lib/qm738", "/usr/bin", "/usr", "/lib/x86_64-linux-gnu", "/sbin"})
    EXPECT_TRUE(qm::AppPaths::SystemFolder(dir)) << dir;
  for (const char *dir : {"/home/bench/QM-738", "/opt/qm738", "/tmp/x", "/usrlocal", ""})
    EXPECT_FALSE(qm::AppPaths::SystemFolder(dir)) << dir;
}
#endif

TEST(AppPathsTest, ChineseDataFolder) {
  TempDir dir;
  const std::string data = dir.File("仪器数据");
  ASSERT_TRUE(qm::MakeFolders(data));
  qm::AppPaths::OverrideDataDir(data);
  EXPECT_EQ(qm::AppPaths::DataDir(), data);
  const std::string options = qm::AppPaths::DataFile("Options.ini");
  EXPECT_EQ(options, data + "/Options.ini");
  WriteBytes(options, "[Options]\r\n");
  std::string bytes;
  EXPECT_EQ(qm::ReadWholeFile(options, bytes), ReadFileOutcome::kRead);
  EXPECT_EQ(bytes, "[Options]\r\n");
  EXPECT_TRUE(qm::AppPaths::FolderWritable(data));
  EXPECT_FALSE(qm::AppPaths::FolderWritable(dir.File("missing")));
  // An empty override restores the default choice tested next.
  qm::AppPaths::OverrideDataDir("");

  // Without the override: beside the executable when that is writable, else the user's folder.
  const std::string exeDir = qm::AppPaths::ExecutableDir();
  ASSERT_FALSE(exeDir.empty());
  EXPECT_TRUE(std::filesystem::is_directory(U8Path(exeDir)));
  // expected follows the rule: the executable's folder when writable, else UserDataDir.
  const std::string expected = qm::AppPaths::FolderWritable(exeDir) ? exeDir : qm::AppPaths::UserDataDir();
  EXPECT_EQ(qm::AppPaths::DataDir(), expected);
  EXPECT_NE(qm::AppPaths::UserDataDir().find("QM-738"), std::string::npos);
}

TEST(LocalTimeTest, DateAndTimeOfDay) {
  const qm::LocalDateTime now = qm::LocalNow();
  EXPECT_TRUE(now.date.ok());
  EXPECT_GE(static_cast<int>(now.date.year()), 2020);
  const std::string text = qm::TimeOfDayText(now);
  ASSERT_EQ(text.size(), 8u) << text;
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
  const int hour = std::stoi(text.substr(0, 2)), minute = std::stoi(text.substr(3, 2)),
            second = std::stoi(text.substr(6, 2));
  // A second of 60 is allowed for a leap second.
  EXPECT_TRUE(hour < 24 && minute < 60 && second <= 60) << text;
  qm::LocalDateTime t;
  t.hour = 7, t.minute = 5, t.second = 9;
  // Each part is padded to two digits: 7, 5 and 9 become "07:05:09".
  EXPECT_EQ(qm::TimeOfDayText(t), "07:05:09");
}

}  // namespace
