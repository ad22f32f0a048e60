#include "link/ReportQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qm {
namespace {

HidReportData Numbered(uint32_t n) {
  HidReportData r{};
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(n >> (8 * i));
  return r;
}

uint32_t NumberOf(const HidReportData &r) {
  return uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24;
}

TEST(ReportQueue, WakesOncePerBatchTakesSlicesInOrderAndDropsWhenFull) {
  ReportQueue q(5, 0);               // no wait for room: a full queue drops at once
  EXPECT_TRUE(q.Push(Numbered(0)));  // the first report wakes the consumer
  for (uint32_t n = 1; n < 7; ++n) EXPECT_FALSE(q.Push(Numbered(n)));
  EXPECT_EQ(q.Dropped(), 2u);  // 5 and 6 found it full

  std::vector<HidReportData> taken;
  EXPECT_TRUE(q.Take(taken, 3));
  EXPECT_FALSE(q.Push(Numbered(7)));  // reports remain: the consumer comes back by itself
  EXPECT_FALSE(q.Take(taken, 100));
  ASSERT_EQ(taken.size(), 6u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(NumberOf(taken[i]), i);
  EXPECT_EQ(NumberOf(taken[5]), 7u);
  EXPECT_TRUE(q.Push(Numbered(8)));  // emptied: the next report wakes it again
}

TEST(ReportQueue, EveryReportOfAProducerThreadArrivesOnceInOrderThoughTheQueueIsSmall) {
  ReportQueue q(64);  // the producer waits for room rather than dropping
  constexpr uint32_t kReports = 200000;
  std::atomic<int> wakes{0};
  std::thread producer([&] {
    for (uint32_t n = 0; n < kReports; ++n)
      if (q.Push(Numbered(n))) wakes.fetch_add(1);
  });
  std::vector<HidReportData> taken;
  while (taken.size() < kReports) q.Take(taken, 1000);
  producer.join();
  for (uint32_t n = 0; n < kReports; ++n) ASSERT_EQ(NumberOf(taken[n]), n);
  EXPECT_EQ(q.Dropped(), 0u);
  EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace qm
