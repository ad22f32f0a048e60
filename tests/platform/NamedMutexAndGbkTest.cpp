/*
 * Checks two platform helpers. A named mutex admits one holder at a time, both within this process
 * and against a forked child, and it is freed when its holder is destroyed or its process is
 * killed. The GBK conversions map text to bytes and back as the tables below expect. The mutex
 * test removes the lock files it leaves, located through LockFilePath, so repeated runs start
 * clean.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/Gbk.h"
#include "platform/NamedMutex.h"

namespace {

using qm::NamedMutex;

// The process id and a random number keep parallel runs, and lock files left by earlier runs, from
// sharing a name.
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
  // The pipe makes the parent wait until the child has tried the lock, so the parent's checks
  // never race the child's acquisition.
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
  // While the child holds the name the parent is refused. After SIGKILL and waitpid the child's
  // hold ends with no release call, and the name must be free again.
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

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(GbkTest, CodePage936BothWays) {
  // Skips instead of failing when the Qt build lacks the converter, since every expectation below
  // depends on it.
  if (!qm::GbkAvailable()) GTEST_SKIP() << "this Qt has no GBK converter";
  const struct {
    QString text;
    std::string gbk;
  } encode[] = {
      {QStringLiteral("仪器已连接"), Bytes({0xd2, 0xc7, 0xc6, 0xf7, 0xd2, 0xd1, 0xc1, 0xac, 0xbd, 0xd3})},
      {QStringLiteral("A€😀B"), Bytes({0x41, 0x80, 0x3f, 0x42})},  // one '?' per unencodable code point
      {QStringLiteral("A€ü😀한B"), Bytes({0x41, 0x80, 0xa8, 0xb9, 0x3f, 0x3f, 0x42})},
      {QString(), std::string()},
  };
  // Streaming the text as UTF-8 names the failing case in the failure message.
  for (const auto &c : encode) EXPECT_EQ(qm::ToGbk(c.text), c.gbk) << c.text.toStdString();
  EXPECT_EQ(qm::FromGbk(encode[0].gbk), encode[0].text);

  const struct {
    std::string gbk;
    QString text;
  } decode[] = {
      {Bytes({0x81, 0x30, 0xff, 0x41}), QString(QChar(0xFFFD)) + u'0' + QChar(0xF8F5) + u'A'},
      {"AB\xd2", "AB"},  // a lone lead byte at the end is dropped
      {Bytes({0xd2, 0xc7, 0x00, 0xff}), QStringLiteral("仪") + QChar(0) + QChar(0xF8F5)},
      {"\x80", QStringLiteral("€")},
      {"\xff", QString(QChar(0xF8F5))},
  };
  for (const auto &c : decode) EXPECT_EQ(qm::FromGbk(c.gbk), c.text);
}

}  // namespace
