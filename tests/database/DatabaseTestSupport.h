#pragma once
// Rows for the database tests.
#include <string>

#include "database/StoredRead.h"

namespace qmtest {

// 2024-05-01 plus `day` days at hh:mm local time in UTC+8.
inline qm::db::StoredRead Row(const std::string &asn, int day = 0, int hour = 9, int minute = 0,
                              const std::string &bench = "A", const std::string &idSn = "11 22 33 44 55 66 ",
                              uint8_t verdict = qm::db::kVerdictOriginal) {
  qm::db::StoredRead r;
  r.id = qm::db::NewReadId();
  r.utcOffsetMinutes = 480;
  r.utcMs = ((qm::db::DayNumber(2024, 5, 1) + day) * 86400 + hour * 3600 + minute * 60) * 1000 - 480 * 60'000;
  r.bench = bench;
  r.asn = asn;
  r.shortSerial = asn.substr(0, 11);
  r.idSn = idSn;
  r.verdictCode = verdict;
  r.verdictText = verdict == qm::db::kVerdictCopy ? "山寨C10B-1F" : "原装C48";
  return r;
}

// A filter set up by `set` (designated initialisers would warn of the members left out).
template <typename Set>
qm::db::ReadFilter Filter(Set set) {
  qm::db::ReadFilter f;
  set(f);
  return f;
}

}  // namespace qmtest
