/*
 * Reads the system clock, converts it to local time with each platform's reentrant function, and
 * fills a LocalDateTime; TimeOfDayText formats the time of day.
 */
#include "platform/LocalTime.h"

#include <cstdio>
#include <ctime>

namespace qm {

namespace {
bool ToLocal(std::time_t t, std::tm &out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}
}  // namespace

LocalDateTime LocalNow() {
  std::tm tm{};
  LocalDateTime now;
  // If the conversion fails, the zeroed tm gives 1900-01-00, an invalid day, at 00:00:00.
  if (!ToLocal(std::time(nullptr), tm)) tm = std::tm{};
  now.date = std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                         std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                         std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  now.second = tm.tm_sec;
  return now;
}

std::string TimeOfDayText(const LocalDateTime &time) {
  char text[16];
  // With % 100 each field fits two digits, so 9, 5, 7 gives "09:05:07".
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour % 100, time.minute % 100, time.second % 100);
  return text;
}

}  // namespace qm
