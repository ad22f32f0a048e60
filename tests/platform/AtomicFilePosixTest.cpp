// Replacing files where POSIX has something Windows lacks: permissions kept, links followed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

namespace {

using qm::IniFile;
using qmtest::ReadBytes;
using qmtest::TempDir;
using qmtest::WriteBytes;

// The file is set to mode 0640 before loading, so a Save that wrote the new bytes with the default
// mode would fail the check below. SkinIndex changes in place and the [Print] section comes back
// byte for byte.
TEST(IniFileTest, SaveReplacesAnExistingFileAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("Options.ini");
  WriteBytes(path, "[Options]\nSkinIndex=5\n[Print]\nedText=A\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  IniFile ini(path);
  ini.WriteInteger("Options", "SkinIndex", 6);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadBytes(path), "[Options]\nSkinIndex=6\n[Print]\nedText=A\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(AtomicFilePosixTest, WritesFollowsLinksAndFailsCleanly) {
  TempDir dir;
  const std::string path = dir.File("SN.TXT");
  // The three-byte content with a NUL in the middle shows the bytes are written by length, not up
  // to the first zero. The empty write after it shows an existing file can be cut to nothing.
  ASSERT_TRUE(qm::WriteFileAtomically(path, std::string("a\0b", 3)));
  EXPECT_EQ(ReadBytes(path), std::string("a\0b", 3));
  ASSERT_TRUE(qm::WriteFileAtomically(path, ""));
  EXPECT_EQ(ReadBytes(path), "");

  const std::string link = dir.File("link.txt");
  // link points at path, so a write through it must change path's bytes while link itself stays a
  // symbolic link.
  std::filesystem::create_symlink(path, link);
  ASSERT_TRUE(qm::WriteFileAtomically(link, "via link"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(path), "via link");

  EXPECT_FALSE(qm::WriteFileAtomically(dir.File("no/such/folder.txt"), "x"));
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(qm::WriteFileAtomically(folder, "x"));  // cannot replace a folder
  EXPECT_FALSE(qm::WriteFileAtomically("", "x"));
  // The three entries are SN.TXT, link.txt and folder; any temporary left by the failed writes
  // would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);  // no temporaries left
}

}  // namespace
