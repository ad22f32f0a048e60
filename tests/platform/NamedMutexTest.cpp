#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using qm::MutexScope;
using qm::NamedMutex;

std::string UniqueName() {
  std::random_device random;
  return "qm738-test-" + std::to_string(random()) + "-" + std::to_string(random());
}

// Within one process: the name is held once, other names are free, and it is free again when
// its holder goes. On Windows these are session mutexes whatever the scope.
TEST(NamedMutexTest, HeldOnceAndFreedByItsHolder) {
  for (const MutexScope scope : {MutexScope::kMachine, MutexScope::kSession}) {
    const std::string name = UniqueName();
    auto first = NamedMutex::TryAcquire(name, scope);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NamedMutex::TryAcquire(name, scope), nullptr);
    auto other = NamedMutex::TryAcquire(name + "-other", scope);
    EXPECT_NE(other, nullptr);
    first.reset();
    EXPECT_NE(NamedMutex::TryAcquire(name, scope), nullptr);
    std::error_code ec;
    for (const std::string &n : {name, name + "-other"})
      if (const std::string file = NamedMutex::LockFilePath(n, scope); !file.empty())
        std::filesystem::remove(file, ec);
  }
}

}  // namespace
