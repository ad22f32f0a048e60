#pragma once
// What the history's chart draws: one bar per local day of the filtered range (per hour 0..23
// when the range is a single day), each stacked by verdict, from the database's counts.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "database/StoredRead.h"

namespace qm {

// The verdicts in the order they are stacked, bottom first, with their names.
inline constexpr std::array<uint8_t, 4> kChartVerdicts = {db::kVerdictOriginal, db::kVerdictTaiwan,
                                                          db::kVerdictCopy, db::kVerdictNone};
std::string ChartVerdictName(uint8_t verdictCode);  // "原装", "台湾", "山寨", "未读"

struct HistoryChartData {
  bool hourly = false;
  std::vector<int64_t> periods;     // local days, or hours 0..23
  std::vector<std::string> labels;  // "05-01" ("2023-12-31" when the range spans years), or "09"
  // counts[v][i]: reads with verdict kChartVerdicts[v] in periods[i].
  std::array<std::vector<int64_t>, kChartVerdicts.size()> counts;
  int64_t total = 0;
};

// The bars of `counts` (ReadsDatabase::CountByPeriod of `filter`). The days run over the filter's
// range, empty days included; an open end of the range ends at the first or last day with reads.
// A range of more than `maxDays` days is cut to the days that have reads (a filter from 1970 on
// would give twenty thousand bars).
HistoryChartData ChartDataOf(const db::ReadFilter &filter, const std::vector<db::PeriodCount> &counts,
                             int64_t maxDays = 400);

}  // namespace qm
