// The schema version read before opening: what tells a caller that the open will upgrade the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "database/ReadsDatabase.h"
#include "reading/ReadingTestSupport.h"

namespace {

using qm::db::ReadsDatabase;

TEST(StoredSchemaVersion, ReadWithoutChangingTheFile) {
  qmtest::TempFolder folder;
  const std::string path = ReadsDatabase::DefaultPath(folder.path());
  std::unique_ptr<ReadsDatabase> held;  // a connection of the program that stays open meanwhile
  const auto currentFile = [&] {
    std::string error;
    ASSERT_TRUE(ReadsDatabase::Open(path, error)) << error;
  };
  const auto olderFile = [&] {
    std::string error;
    auto db = ReadsDatabase::Open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_EQ(sqlite3_exec(db->Handle(),
                           "DROP TRIGGER reads_grams_rows; DROP TABLE read_grams; PRAGMA user_version=2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  };
  const auto openMeanwhile = [&] {
    currentFile();
    std::string error;
    held = ReadsDatabase::Open(path, error);
    ASSERT_TRUE(held) << error;
  };
  const auto notADatabase = [&] {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
  };
  struct Case {
    const char *name;
    std::function<void()> make;
    std::optional<int> version;
  };
  const Case cases[] = {
      {"missing", [] {}, std::nullopt},
      {"current", currentFile, ReadsDatabase::kSchemaVersion},
      {"older", olderFile, 2},
      {"open elsewhere", openMeanwhile, ReadsDatabase::kSchemaVersion},
      {"not a database", notADatabase, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    held.reset();
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    c.make();
    std::string error;
    EXPECT_EQ(ReadsDatabase::StoredSchemaVersion(path, error), c.version);
    EXPECT_EQ(error.empty(), c.version.has_value()) << error;
    // Looking is not opening: a missing file is not made, an older one is not upgraded.
    EXPECT_EQ(std::filesystem::exists(path), std::string(c.name) != "missing");
    EXPECT_EQ(ReadsDatabase::StoredSchemaVersion(path, error), c.version) << "looked at again";
  }
}

}  // namespace
