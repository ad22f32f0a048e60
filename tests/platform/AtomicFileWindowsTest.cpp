// Replacing the day's file while another program has it open for reading. A handle that does not
// share delete access keeps Windows from replacing the file; one that does may still (Windows
// before its POSIX rename semantics, and Wine, refuse as well). A refused write fails cleanly: the
// file keeps its old bytes, errno says why and no temporary file is left; the reader keeps what it
// opened, and the next write after it has closed the file goes through (the record store keeps
// its lines until a save succeeds).
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>

#include "TempDir.h"
#include "platform/AtomicFile.h"

namespace {

using qmtest::ReadBytes;
using qmtest::TempDir;
using qmtest::U8Path;

size_t EntriesIn(const std::filesystem::path &dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

std::string ReadFrom(HANDLE file) {
  char buffer[256];
  DWORD read = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) return "<read failed>";
  return std::string(buffer, read);
}

TEST(AtomicFileWindowsTest, DayFileOpenForReadingElsewhere) {
  struct Case {
    const char *reader;
    DWORD share;
    bool mayReplace;
  };
  const Case cases[] = {
      {"shares read, write and delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"shares read and write (C runtime fopen)", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"shares read only", FILE_SHARE_READ, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reader);
    TempDir dir;
    const std::string path = dir.File("2026-12-13 记录.TXT");
    ASSERT_TRUE(qm::WriteFileAtomically(path, "ASN0001\r\n"));
    const HANDLE reader = CreateFileW(U8Path(path).c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    errno = 0;
    if (qm::WriteFileAtomically(path, "ASN0001\r\nASN0002\r\n")) {
      EXPECT_TRUE(c.mayReplace);
      EXPECT_EQ(ReadBytes(path), "ASN0001\r\nASN0002\r\n");
    } else {
      EXPECT_NE(errno, 0);
      EXPECT_EQ(ReadBytes(path), "ASN0001\r\n");
    }
    EXPECT_EQ(ReadFrom(reader), "ASN0001\r\n");  // the reader keeps the bytes it opened
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);        // no temporary file left
    CloseHandle(reader);

    ASSERT_TRUE(qm::WriteFileAtomically(path, "ASN0001\r\nASN0002\r\nASN0003\r\n"));
    EXPECT_EQ(ReadBytes(path), "ASN0001\r\nASN0002\r\nASN0003\r\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  }
}

}  // namespace
