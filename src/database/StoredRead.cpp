/*
 * Implements the plain-data helpers of the reads database: calendar days counted from 1970-01-01,
 * local-time text and UTC offsets, verdict codes from verdict text, and UUID text for read ids.
 * Local times are derived as UTC milliseconds plus an offset in minutes, floored to whole days by
 * FloorDiv so that moments before 1970 fall on the earlier day. Random ids come from one lazily
 * seeded engine behind a mutex. Name-based ids hash a fixed namespace plus the name with a local
 * SHA-1, so equal names give equal ids.
 */
#include "database/StoredRead.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

namespace qm::db {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Division rounding toward negative infinity instead of C++'s truncation: FloorDiv(-1, 86'400'000)
// gives -1 (q is 0, the remainder is nonzero and the signs differ), so the last millisecond of
// 1969 lands on day -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// For utcMs 0 and offset 480, localMs is 28,800,000, day is 0 and secondOfDay is 28,800, giving
// "1970-01-01 08:00:00"; milliseconds are dropped.
std::string LocalText(int64_t utcMs, int32_t offsetMinutes) {
  const int64_t localMs = utcMs + int64_t{offsetMinutes} * 60'000;
  const int64_t day = FloorDiv(localMs, kMsPerDay);
  const int64_t secondOfDay = (localMs - day * kMsPerDay) / 1000;
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d:%02d", static_cast<int>(secondOfDay / 3600),
                static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
  return DayText(day) + time;
}

// SHA-1 of a byte string (for name-based ids only, not for security).
std::array<uint8_t, 20> Sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m(data);
  const uint64_t bitLength = static_cast<uint64_t>(data.size()) * 8;
  // Padding is one 0x80 byte, then zeros until the length is 56 modulo 64, then the bit length in
  // 8 big-endian bytes, so m is a whole number of 64-byte blocks; an empty input pads to exactly
  // one block.
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 7; i >= 0; --i) m += static_cast<char>((bitLength >> (8 * i)) & 0xFF);
  const auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto *p = reinterpret_cast<const unsigned char *>(m.data() + block + 4 * i);
      w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const uint32_t t = rol(a, 5) + f + e + k + w[i];
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::array<uint8_t, 20> out{};
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

// Writes 16 bytes as 32 lower-case hex digits with a dash before bytes 4, 6, 8 and 10, giving the
// 36-character 8-4-4-4-12 form.
std::string UuidText(const uint8_t *b) {
  static const char *hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

}  // namespace

int64_t StoredRead::LocalDay() const {
  return FloorDiv(utcMs + int64_t{utcOffsetMinutes} * 60'000, kMsPerDay);
}

std::string StoredRead::LocalDateTimeText() const {
  return LocalText(utcMs, utcOffsetMinutes);
}

std::string SeenBeforeText(const SeenBefore &seen) {
  // Empty when there were no earlier reads, or when all of them were on this day and bench; a
  // different chip alone is left to SuspectedCopyText. The time shown is the latest earlier
  // read's, in that read's own offset.
  if (seen.count <= 0 || !(seen.onAnotherDay || seen.onAnotherBench)) return {};
  return "该序列号曾于 " + LocalText(seen.lastUtcMs, seen.lastUtcOffsetMinutes) + " 在 " + seen.lastBench +
         " 读过，共 " + std::to_string(seen.count) + " 次";
}

std::string SuspectedCopyText(const SeenBefore &seen) {
  if (!seen.differentChip) return {};
  return "序列号相同但芯片不同，疑似仿冒";
}

uint8_t VerdictCodeOfText(std::string_view text) {
  // Matches by prefix, so "原装C48" gives kVerdictOriginal; any other text, empty included, gives
  // kVerdictNone.
  if (text.starts_with("原装")) return kVerdictOriginal;
  if (text.starts_with("山寨")) return kVerdictCopy;
  if (text.starts_with("台湾")) return kVerdictTaiwan;
  return kVerdictNone;
}

int64_t DayNumber(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  // sys_days counts days from 1970-01-01, so DayNumber(1970, 1, 2) is 1 and earlier dates are
  // negative.
  return sys_days(year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)))
      .time_since_epoch()
      .count();
}

std::string DayText(int64_t dayNumber) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days(days(dayNumber))};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::optional<int64_t> ParseDayText(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (size_t i = 0; i < lengths[p]; ++i) {
      const char c = text[starts[p] + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(parts[1]),
                                        std::chrono::day(parts[2])};
  // Rejects dates that do not exist, such as "2024-02-30", which pass the digit checks but fail
  // ymd.ok().
  if (!ymd.ok()) return std::nullopt;
  return DayNumber(parts[0], parts[1], parts[2]);
}

int32_t LocalUtcOffsetMinutes(int64_t localDay, int secondsOfDay) {
  const std::string day = DayText(localDay);
  std::tm tm{};
  tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(day.substr(8, 2));
  tm.tm_hour = secondsOfDay / 3600;
  tm.tm_min = secondsOfDay / 60 % 60;
  tm.tm_sec = secondsOfDay % 60;
  tm.tm_isdst = -1;
  // mktime reads the fields as local time and, with tm_isdst -1, decides daylight saving itself.
  // In UTC+8, local day 0 at 08:00 gives local 28,800 and utc 0, so the offset is 480. A failed
  // mktime gives 0.
  const std::time_t utc = std::mktime(&tm);
  if (utc == static_cast<std::time_t>(-1)) return 0;
  const int64_t local = localDay * 86400 + secondsOfDay;
  return static_cast<int32_t>((local - static_cast<int64_t>(utc)) / 60);
}

int32_t UtcOffsetMinutesAt(int64_t utcMs) {
  const std::time_t t = static_cast<std::time_t>(FloorDiv(utcMs, 1000));
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return 0;
#else
  if (!localtime_r(&t, &tm)) return 0;
#endif
  // The local broken-down time is counted back into seconds as if it were UTC, so subtracting t
  // leaves the offset. FloorDiv above keeps a moment before 1970 in its earlier second.
  const int64_t local =
      DayNumber(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)) *
          86400 +
      tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return static_cast<int32_t>((local - static_cast<int64_t>(t)) / 60);
}

std::string NewReadId() {
  static std::mutex mutex;
  // Seeded once, on first use, from eight random_device values; the mutex serializes the two draws
  // of each call across threads.
  static std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  uint8_t b[16];
  {
    std::lock_guard lock(mutex);
    const uint64_t hi = engine(), lo = engine();
    for (int i = 0; i < 8; ++i) {
      b[i] = static_cast<uint8_t>(hi >> (8 * i));
      b[8 + i] = static_cast<uint8_t>(lo >> (8 * i));
    }
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the UUID variant.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return UuidText(b);
}

std::string NameBasedReadId(std::string_view name) {
  // The namespace of the program's read ids (a fixed random UUID).
  static constexpr uint8_t kNamespace[16] = {0x5b, 0x1e, 0x73, 0x8a, 0x0c, 0x4f, 0x4d, 0x2e,
                                             0x9a, 0x61, 0x3f, 0xd2, 0x87, 0x0b, 0xe4, 0x55};
  std::string input(reinterpret_cast<const char *>(kNamespace), 16);
  input.append(name);
  std::array<uint8_t, 20> h = Sha1(input);
  // Only the first 16 of the 20 hash bytes are used; the version nibble becomes 5 and byte 8 gets
  // the same variant bits as in NewReadId.
  h[6] = static_cast<uint8_t>((h[6] & 0x0F) | 0x50);
  h[8] = static_cast<uint8_t>((h[8] & 0x3F) | 0x80);
  return UuidText(h.data());
}

}  // namespace qm::db
