/*
 * Checks SaveResultFile and OpenResultFile against real files in a temporary folder. A save writes
 * exactly kReadResultSize bytes under a UTF-8 path, and an open pads or cuts the file to that
 * size. A failure returns false with a message in error and leaves the record as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReadingTestSupport.h"
#include "platform/Files.h"
#include "reading/ResultFile.h"

namespace {

namespace fs = std::filesystem;
using qmtest::RecordBuilder;
using qmtest::Utf8;

class ResultFileTest : public ::testing::Test {
 protected:
  // Binary mode, so the bytes reach the file without line-end translation.
  std::string Write(const std::string &name, const std::string &bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  qmtest::TempFolder temp;
  std::string dir = temp.path();
  std::string error;
};

TEST_F(ResultFileTest, SaveThenOpenGivesTheSameBytes) {
  RecordBuilder b;
  // i * 7 + 1 wraps modulo 256, so a shifted or dropped byte breaks the pattern.
  for (size_t i = 0; i < qm::kReadResultSize; ++i) b.record.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  // The non-ASCII name checks that the UTF-8 path is converted before use.
  const std::string path = dir + "/result 读码.TRF738";
  ASSERT_TRUE(qm::SaveResultFile(path, b.record, error)) << error;
  EXPECT_EQ(fs::file_size(qm::PathFromUtf8(path)), qm::kReadResultSize);  // the name is UTF-8

  qm::ReadResult opened;
  ASSERT_TRUE(qm::OpenResultFile(path, opened, error)) << error;
  EXPECT_EQ(opened.bytes, b.record.bytes);

  // Saving again replaces the file.
  ASSERT_TRUE(qm::SaveResultFile(path, qm::ReadResult{}, error)) << error;
  ASSERT_TRUE(qm::OpenResultFile(path, opened, error)) << error;
  EXPECT_EQ(opened.bytes, qm::ReadResult{}.bytes);
}

TEST_F(ResultFileTest, ShortFilesArePaddedAndLongFilesCut) {
  const struct {
    const char *name;
    std::string bytes;
    size_t kept;
  } cases[] = {
      {"empty", "", 0},
      {"short", std::string(100, '\x5A'), 100},
      {"one byte short", std::string(1279, '\x5A'), 1279},
      {"long", std::string(1280, '\x5A') + std::string(500, '\x11'), 1280},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The record starts with ASN text in it, so every byte past the file's end must be cleared,
    // not kept.
    qm::ReadResult record = RecordBuilder().Asn("OLD").record;
    ASSERT_TRUE(qm::OpenResultFile(Write(c.name, c.bytes), record, error)) << error;
    for (size_t i = 0; i < qm::kReadResultSize; ++i)
      ASSERT_EQ(record.bytes[i], i < c.kept ? 0x5A : 0) << "byte " << i;
  }
}

TEST_F(ResultFileTest, ErrorsComeBackAsMessages) {
  qm::ReadResult record = RecordBuilder().Asn("KEEP").record;
  const qm::ReadResult before = record;

  EXPECT_FALSE(qm::OpenResultFile(dir + "/missing.TRF738", record, error));
  // The message is GBK, so it is converted before looking for the file name.
  EXPECT_NE(Utf8(error).find("missing.TRF738"), std::string::npos) << Utf8(error);
  error.clear();
  EXPECT_FALSE(qm::OpenResultFile(dir, record, error));  // a folder
  EXPECT_FALSE(error.empty());
  // Neither failed open changed the record.
  EXPECT_EQ(record.bytes, before.bytes);

  error.clear();
  EXPECT_FALSE(qm::SaveResultFile(dir + "/no such folder/r.TRF738", record, error));
  EXPECT_NE(Utf8(error).find("no such folder/r.TRF738"), std::string::npos) << Utf8(error);
  error.clear();
  fs::create_directory(dir + "/taken.TRF738");
  // A folder with the target's name makes the save fail.
  EXPECT_FALSE(qm::SaveResultFile(dir + "/taken.TRF738", record, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
