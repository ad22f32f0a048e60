/*
 * Turns the database's per-period verdict counts into the chart's bars. ChartDataOf first picks
 * the range of periods: hours 0..23 for a single-day filter, otherwise days. It then builds one
 * zeroed row per verdict over that range, with a label per period, and adds each count into its
 * verdict's row. ChartVerdictName gives the legend's names.
 */
#include "database/ui/HistoryChartData.h"

#include <algorithm>
#include <cstdio>

namespace qm {

std::string ChartVerdictName(uint8_t verdictCode) {
  switch (verdictCode) {
    case db::kVerdictOriginal:
      return "原装";
    case db::kVerdictCopy:
      return "山寨";
    case db::kVerdictTaiwan:
      return "台湾";
    default:
      return "未读";
  }
}

HistoryChartData ChartDataOf(const db::ReadFilter &filter, const std::vector<db::PeriodCount> &counts,
                             int64_t maxDays) {
  HistoryChartData data;
  // Hourly only when both ends of the filter are set and are the same day.
  data.hourly = filter.fromLocalDay && filter.toLocalDay && *filter.fromLocalDay == *filter.toLocalDay;
  // first = 0 with last = -1 is an empty range, so a filter with no ends and no counts falls
  // through to the empty return below.
  int64_t first = 0, last = -1;
  if (data.hourly) {
    first = 0;
    last = 23;
  } else {
    // With no counts these stay at INT64_MAX and INT64_MIN; they are read only when `any` is true.
    int64_t minDay = INT64_MAX, maxDay = INT64_MIN;
    for (const db::PeriodCount &c : counts) {
      minDay = std::min(minDay, c.period);
      maxDay = std::max(maxDay, c.period);
    }
    const bool any = !counts.empty();
    if (filter.fromLocalDay && filter.toLocalDay) {
      first = *filter.fromLocalDay;
      last = *filter.toLocalDay;
    } else if (any) {
      first = filter.fromLocalDay.value_or(minDay);
      last = filter.toLocalDay.value_or(maxDay);
    }
    // Example: a filter from day 0 to day 20000 with maxDays 400, and reads only on days 19000 and
    // 19010, is cut to 19000..19010, which is 11 bars; without any counts nothing is drawn.
    if (last - first + 1 > maxDays) {
      if (!any) return data;
      first = std::max(first, minDay);
      last = std::min(last, maxDay);
    }
  }
  if (last < first) return data;

  const size_t n = static_cast<size_t>(last - first + 1);
  for (auto &row : data.counts) row.assign(n, 0);
  // The years are compared through the first four characters of DayText; within one year the
  // labels drop the "YYYY-" prefix.
  const bool spansYears = !data.hourly && db::DayText(first).substr(0, 4) != db::DayText(last).substr(0, 4);
  for (int64_t p = first; p <= last; ++p) {
    data.periods.push_back(p);
    if (data.hourly) {
      char hour[4];
      std::snprintf(hour, sizeof hour, "%02d", static_cast<int>(p));
      data.labels.emplace_back(hour);
    } else {
      const std::string day = db::DayText(p);
      data.labels.push_back(spansYears ? day : day.substr(5));
    }
  }
  for (const db::PeriodCount &c : counts) {
    if (c.period < first || c.period > last) continue;
    // A verdict code missing from kChartVerdicts is counted in the last row ("未读").
    const auto v = std::find(kChartVerdicts.begin(), kChartVerdicts.end(), c.verdictCode);
    const size_t row = v == kChartVerdicts.end() ? kChartVerdicts.size() - 1
                                                 : static_cast<size_t>(v - kChartVerdicts.begin());
    data.counts[row][static_cast<size_t>(c.period - first)] += c.count;
    data.total += c.count;
  }
  return data;
}

}  // namespace qm
