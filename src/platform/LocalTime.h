#pragma once
// The local date and time of day, for the record files' names and the time column.
#include <chrono>
#include <string>

namespace qm {

struct LocalDateTime {
  std::chrono::year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalDateTime LocalNow();
// "HH:MM:SS" of a local time.
std::string TimeOfDayText(const LocalDateTime &time);

}  // namespace qm
