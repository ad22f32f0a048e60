#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReadingTestSupport.h"
#include "reading/RecordStore.h"

namespace {

namespace fs = std::filesystem;
using qmtest::ReadFile;
using namespace std::chrono_literals;

constexpr std::chrono::year_month_day kDay{2020y / 3 / 7};

class RecordStoreTest : public ::testing::Test {
 protected:
  qmtest::TempFolder temp;
  std::string dir = temp.path();
};

TEST_F(RecordStoreTest, SecondRunOfTheDayContinuesTheFile) {
  {
    qm::RecordStore first(dir, kDay);
    EXPECT_EQ(first.RecordFilePath(), dir + "/QM-738 Records/2020-03-07.TXT");
    for (const char *asn : {"A1", "A2", "A3"}) EXPECT_TRUE(first.Add(asn));
    EXPECT_TRUE(first.Save());  // as the window does when it closes
  }
  qm::RecordStore second(dir, kDay);
  EXPECT_EQ(second.RecordList(), (std::vector<std::string>{"A1", "A2", "A3"}));
  EXPECT_EQ(second.unsavedRecords(), 0u);
  for (const char *asn : {"B1", "A1", "B3"}) EXPECT_TRUE(second.Add(asn));
  EXPECT_EQ(ReadFile(second.RecordFilePath()), "A1\r\nA2\r\nA3\r\nB1\r\nA1\r\nB3\r\n");

  // Another day starts a file of its own.
  qm::RecordStore nextDay(dir, std::chrono::year_month_day{2020y / 3 / 8});
  EXPECT_TRUE(nextDay.RecordList().empty());
  EXPECT_TRUE(nextDay.Add("C1"));
  EXPECT_EQ(ReadFile(dir + "/QM-738 Records/2020-03-08.TXT"), "C1\r\n");
}

TEST_F(RecordStoreTest, LoadsLinesWithAnyLineEnd) {
  fs::create_directory(dir + "/QM-738 Records");
  std::ofstream(dir + "/QM-738 Records/2020-03-07.TXT", std::ios::binary) << "a\r\nb\nc\r\r\n\xB0\xA1last";
  qm::RecordStore store(dir, kDay);
  EXPECT_EQ(store.RecordList(), (std::vector<std::string>{"a", "b", "c", "", "\xB0\xA1last"}));
}

TEST_F(RecordStoreTest, MissingRecordsFolderIsMadeAgainAtTheNextSave) {
  // A plain file where the records folder belongs: no save can succeed until it is gone.
  std::ofstream(dir + "/QM-738 Records") << "in the way";
  qm::RecordStore store(dir, kDay);
  EXPECT_FALSE(store.Add("A1"));
  EXPECT_FALSE(store.Add("A2"));
  EXPECT_EQ(store.unsavedRecords(), 2u);
  EXPECT_EQ(store.RecordList(), (std::vector<std::string>{"A1", "A2"}));

  fs::remove(dir + "/QM-738 Records");
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(store.unsavedRecords(), 0u);
  EXPECT_EQ(ReadFile(store.RecordFilePath()), "A1\r\nA2\r\n");
}

}  // namespace

namespace {

TEST_F(RecordStoreTest, DayFileThatCannotBeReadAtStartIsNeverOverwritten) {
  // Something that exists but cannot be read as the day's file (a folder stands in for a file
  // that is locked or unreadable at start-up).
  const std::string path = dir + "/QM-738 Records/2020-03-07.TXT";
  fs::create_directories(path);
  qm::RecordStore store(dir, kDay);
  EXPECT_FALSE(store.Add("B1"));
  EXPECT_TRUE(fs::is_directory(path));

  // Once the earlier file can be read, its lines come first and nothing is lost.
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << "A1\r\nA2\r\n";
  EXPECT_TRUE(store.Add("B2"));
  EXPECT_EQ(ReadFile(path), "A1\r\nA2\r\nB1\r\nB2\r\n");
  EXPECT_EQ(store.unsavedRecords(), 0u);
}

}  // namespace
