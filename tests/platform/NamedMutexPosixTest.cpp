#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/NamedMutex.h"

namespace {

using qm::NamedMutex;

std::string UniqueName() {
  std::random_device random;
  return "qm738-test-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

TEST(NamedMutexTest, OneHolderAtATimeAndReleasedWithItsHolder) {
  const std::string name = UniqueName();
  auto first = NamedMutex::TryAcquire(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(NamedMutex::TryAcquire(name), nullptr);  // this process holds it already
  EXPECT_NE(NamedMutex::TryAcquire(name + "-other"), nullptr);
  first.reset();
  auto again = NamedMutex::TryAcquire(name);
  ASSERT_NE(again, nullptr);
  again.reset();

  // Another process takes it and dies without releasing it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = NamedMutex::TryAcquire(name);
    const char ok = held ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, '1');
  EXPECT_EQ(NamedMutex::TryAcquire(name), nullptr);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_NE(NamedMutex::TryAcquire(name), nullptr);

  std::error_code ec;
  std::filesystem::remove(NamedMutex::LockFilePath(name), ec);
  std::filesystem::remove(NamedMutex::LockFilePath(name + "-other"), ec);
}

// The single-instance lock belongs to the user: its file is in the user's runtime folder (or a
// folder of the user's own), readable by nobody else; the instrument lock stays machine-wide.
TEST(NamedMutexTest, SessionLocksLiveInTheUsersOwnFolder) {
  const std::string name = UniqueName();
  const std::string sessionFile = NamedMutex::LockFilePath(name, qm::MutexScope::kSession);
  const std::string machineFile = NamedMutex::LockFilePath(name, qm::MutexScope::kMachine);
  EXPECT_NE(sessionFile, machineFile);
  EXPECT_EQ(std::filesystem::path(machineFile).parent_path(), std::filesystem::temp_directory_path());
  {
    auto session = NamedMutex::TryAcquire(name, qm::MutexScope::kSession);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(NamedMutex::TryAcquire(name, qm::MutexScope::kSession), nullptr);
    // A different lock file: the machine-wide mutex of the same name is another mutex.
    auto machine = NamedMutex::TryAcquire(name, qm::MutexScope::kMachine);
    EXPECT_NE(machine, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(sessionFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(machineFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    ASSERT_EQ(::stat(std::filesystem::path(sessionFile).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 022, 0u);
  }
  std::error_code ec;
  std::filesystem::remove(sessionFile, ec);
  std::filesystem::remove(machineFile, ec);
}

}  // namespace
