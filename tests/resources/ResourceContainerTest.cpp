/*
 * Tests the resource container: bytes after a program that hold data runs, a directory of records
 * XOR-masked with kResourceDirectoryMask, a 32-bit count and four tag bytes. HandMadeFile lays
 * files out byte by byte, so the reader tests do not depend on BuildResourceContainer. Damaged
 * layouts must give an empty result with status kMissing, and must make ListResourceDirectory
 * return no value. Further tests round-trip through BuildResourceContainer and check that names
 * are cut and NUL-terminated. The last tests check that the file reader matches the in-memory
 * reader and that the running executable can be opened.
 */
#include "resources/ResourceContainer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "resources/ExecutablePath.h"

namespace qm {
namespace {

// A container laid out by hand, independently of BuildResourceContainer: `prefix` bytes of
// "program", the runs, the masked directory records as given, then `count` and four tag bytes.
struct Record {
  // Offset is counted from the first byte of the whole file, program included, as FiveEntryFile
  // shows by using body.size().
  uint32_t offset;
  uint32_t size;
};

// Writes least significant byte first: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each name field is filled with cycling letters and has no NUL. `count` is written as given and
// not taken from records.size(), so a test can make the count disagree with the records.
std::vector<uint8_t> HandMadeFile(const std::vector<uint8_t> &body, const std::vector<Record> &records,
                                  int32_t count) {
  std::vector<uint8_t> file = body;
  std::vector<uint8_t> directory;
  for (const Record &r : records) {
    // Records here are kResourceNameSize name bytes, then offset, then size. The "60 * N" case
    // below sets the record size at 60.
    for (size_t i = 0; i < kResourceNameSize; ++i) directory.push_back(static_cast<uint8_t>('a' + i % 26));
    PutU32(directory, r.offset);
    PutU32(directory, r.size);
  }
  // The mask index restarts at 0 on the directory's first byte, whatever the file offset of that
  // byte.
  for (size_t i = 0; i < directory.size(); ++i) file.push_back(directory[i] ^ kResourceDirectoryMask[i % 7]);
  // Negative counts are stored in two's complement, so -1 is written as FF FF FF FF.
  PutU32(file, static_cast<uint32_t>(count));
  file.insert(file.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  return file;
}

// The sum wraps modulo 256. Bytes(3, 30) gives 30, 37, 44. Each run starts from a different value,
// so reading the wrong run shows up as a mismatch.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 7);
  return v;
}

// 100 bytes of program, then five runs: 10, 20, 0, 30 and 41 bytes.
std::vector<uint8_t> FiveEntryFile() {
  // Offsets come out as 100, 110, 130, 130 and 160. The 0-byte run shares offset 130 with the next
  // run, and the body ends at 201.
  std::vector<uint8_t> body = Bytes(100, 1);
  std::vector<Record> records;
  for (uint32_t size : {10u, 20u, 0u, 30u, 41u}) {
    records.push_back({static_cast<uint32_t>(body.size()), size});
    // The run of 41 bytes starts at 123, which is the value the first test rebuilds with Bytes(41,
    // 41 * 3).
    const auto run = Bytes(size, static_cast<uint8_t>(size * 3));
    body.insert(body.end(), run.begin(), run.end());
  }
  return HandMadeFile(body, records, 5);
}

// Index 5 equals the count and so is out of range. Index 2 is the 0-byte run, which reads as empty
// but is still found. The status pointer is optional, as the call for index 0 shows.
TEST(ResourceContainer, FiveEntriesReadExactlyTheirRuns) {
  const std::vector<uint8_t> file = FiveEntryFile();
  ResourceStatus status{};
  EXPECT_EQ(ReadResourceEntryFromBytes(file, 4, &status), Bytes(41, 41 * 3));
  EXPECT_EQ(status, ResourceStatus::kFound);
  EXPECT_EQ(ReadResourceEntryFromBytes(file, 0), Bytes(10, 30));

  EXPECT_TRUE(ReadResourceEntryFromBytes(file, 5, &status).empty());
  EXPECT_EQ(status, ResourceStatus::kMissing);
  EXPECT_TRUE(ReadResourceEntryFromBytes(file, 2, &status).empty());  // size 0: found but empty
  EXPECT_EQ(status, ResourceStatus::kFound);
}

// The indexes run from -1 to 5, which covers both out-of-range sides as well as all five entries.
TEST(ResourceContainer, LastFourBytesHaveNoInfluence) {
  const std::vector<uint8_t> file = FiveEntryFile();
  for (uint8_t fill : {0x00, 0xFF, 0x80}) {
    std::vector<uint8_t> changed = file;
    std::fill(changed.end() - 4, changed.end(), fill);
    for (int32_t index = -1; index <= 5; ++index)
      EXPECT_EQ(ReadResourceEntryFromBytes(changed, index), ReadResourceEntryFromBytes(file, index)) << index;
    ASSERT_TRUE(ListResourceDirectory(changed).has_value());
  }
}

// With one record the file is 200 + 60 + 4 + 4 = 268 bytes. A run {200, 69} ends at 269, one past
// the end, and {200, 68} ends exactly at 268.
TEST(ResourceContainer, BrokenDirectoriesGiveNothing) {
  const std::vector<uint8_t> body = Bytes(200, 9);
  const Record good{100, 50};
  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    int32_t index;
  };
  // "N so large": 0x04444445 * 60 wraps in 32 bits to 44, a small directory size that would pass a
  // naive bounds check. "directory before the file start": three records need 180 bytes, but the
  // file is only 2 * 60 + 8 = 128 bytes.
  const std::vector<Case> cases = {
      {"N negative", HandMadeFile(body, {good}, -1), 0},
      {"N most negative", HandMadeFile(body, {good}, INT32_MIN), 0},
      {"N huge", HandMadeFile(body, {good}, INT32_MAX), 0},
      {"N so large that 60 * N wraps in 32 bits", HandMadeFile(body, {good}, 0x04444445), 0},
      {"directory before the file start", HandMadeFile({}, {good, good}, 3), 0},
      {"index negative", HandMadeFile(body, {good}, 1), -1},
      {"index equal to N", HandMadeFile(body, {good}, 1), 1},
      {"N zero", HandMadeFile(body, {}, 0), 0},
      {"run ends past the file", HandMadeFile(body, {{200, 69}}, 1), 0},
      {"run starts past the file", HandMadeFile(body, {{269, 0}}, 1), 0},
      {"offset + size wraps in 32 bits", HandMadeFile(body, {{100, 0xFFFFFFF0}}, 1), 0},
      {"file of 0 bytes", {}, 0},
      {"file of 7 bytes", {1, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    // Starting from kFound proves that the call itself sets kMissing.
    ResourceStatus status = ResourceStatus::kFound;
    EXPECT_TRUE(ReadResourceEntryFromBytes(c.file, c.index, &status).empty()) << c.what;
    EXPECT_EQ(status, ResourceStatus::kMissing) << c.what;
    // Only index-0 cases have a broken directory. The -1 and 1 cases use a valid one-record
    // directory that lists fine.
    if (c.index == 0) {
      EXPECT_FALSE(ListResourceDirectory(c.file).has_value()) << c.what;
    }
  }
  // The run may end exactly at the end of the file (here in the trailer); it is inside.
  EXPECT_EQ(ReadResourceEntryFromBytes(HandMadeFile(body, {{200, 68}}, 1), 0).size(), 68u);
}

// Entry 0 starts right after the 333 program bytes. Entry 1 is empty and so sits at 333 + 17 =
// 350, the same offset as entry 2.
TEST(ResourceContainer, BuiltContainerReadsBackWithNamesAndTrailer) {
  const std::vector<uint8_t> program = Bytes(333, 5);
  const std::vector<ResourceInput> inputs = {
      {"lang0.txt", Bytes(17, 1)}, {"", {}}, {std::string(60, 'n'), Bytes(3000, 2)}};
  const auto tail = BuildResourceContainer(program.size(), inputs);
  ASSERT_TRUE(tail.has_value());
  std::vector<uint8_t> file = program;
  file.insert(file.end(), tail->begin(), tail->end());

  EXPECT_TRUE(std::equal(kResourceTrailerTag.begin(), kResourceTrailerTag.end(), file.end() - 4));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ReadResourceEntryFromBytes(file, i), inputs[i].bytes);
  const auto entries = ListResourceDirectory(file);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Name(), "lang0.txt");
  EXPECT_EQ((*entries)[0].offset, 333u);
  EXPECT_EQ((*entries)[1].Name(), "");
  EXPECT_EQ((*entries)[1].offset, 350u);
  EXPECT_EQ((*entries)[2].Name(), std::string(51, 'n'));  // cut to 51 bytes and NUL-terminated
  EXPECT_EQ((*entries)[2].size, 3000u);

  // Offsets beyond 32 bits cannot be recorded.
  EXPECT_FALSE(BuildResourceContainer(0x100000000ull, inputs).has_value());
}

// 50 + 3 = 53 bytes exceeds 51, so the whole character goes. 48 + 3 = 51 fits exactly, so only
// ".bin" is dropped. A character is never split.
TEST(ResourceContainer, NamesAreCutBetweenUtf8Characters) {
  ResourceEntry entry;
  // 50 ASCII bytes and a three-byte character: the character does not fit in 51 bytes.
  entry.SetName(std::string(50, 'x') + "\xE5\x9B\xBA.bin");
  EXPECT_EQ(entry.Name(), std::string(50, 'x'));
  entry.SetName(std::string(48, 'x') + "\xE5\x9B\xBA.bin");
  EXPECT_EQ(entry.Name(), std::string(48, 'x') + "\xE5\x9B\xBA");
  // Without a NUL in the free bytes the name is all 52 of them.
  ResourceEntry full;
  full.name.fill('z');
  EXPECT_EQ(full.Name(), std::string(52, 'z'));
}

// Each process gets its own temporary directory named by its pid, removed with everything in it
// after each test.
class ResourceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qm_container_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ResourceFile, FileAndMemoryAgreeAndUnreadableFilesSaySo) {
  const std::vector<uint8_t> file = FiveEntryFile();
  const auto path = dir_ / "program.exe";
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
  for (int32_t index = -1; index <= 5; ++index) {
    ResourceStatus fromFile{}, fromBytes{};
    EXPECT_EQ(ReadResourceEntryFromFile(path, index, &fromFile),
              ReadResourceEntryFromBytes(file, index, &fromBytes));
    EXPECT_EQ(fromFile, fromBytes);
  }
  ResourceStatus status{};
  // A missing file and a directory both give kReadError, which is kept apart from kMissing (file
  // read, no such entry).
  EXPECT_TRUE(ReadResourceEntryFromFile(dir_ / "missing.exe", 0, &status).empty());
  EXPECT_EQ(status, ResourceStatus::kReadError);
  EXPECT_TRUE(ReadResourceEntryFromFile(dir_, 0, &status).empty());
  EXPECT_EQ(status, ResourceStatus::kReadError);
}

TEST(ResourceContainer, OwnExecutableIsReadable) {
  // The test program carries no container; what matters is that its own file can be opened.
  ResourceStatus status{};
  // Reads the running program's own file. Any status other than kReadError shows that the file
  // opened.
  EXPECT_TRUE(ReadResourceEntry(0, &status).empty());
  EXPECT_NE(status, ResourceStatus::kReadError);
  EXPECT_TRUE(std::filesystem::is_regular_file(RunningExecutablePath()));
}

}  // namespace
}  // namespace qm
