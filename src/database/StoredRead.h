#pragma once
// One read as the reads database keeps it, and the plain values its look-ups answer with.
//
// Everything here is plain data without SQLite, so that the reading core can fill a row and the
// windows can show one without linking the database. Texts are UTF-8 (the reading core's GBK is
// converted where the row is made); times are UTC milliseconds since 1970 with the local offset
// in minutes that the bench had at that moment, so a read is shown at the local time it was made
// wherever the row is looked at.
//
// A read can be shown again exactly as the window showed it: its raw 1280-byte result record is
// kept, and the reading core decodes it again (ReadResult::FromBytes, DecodeReadResult). Rows
// imported from the older day files have no record (rawRecord empty).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db {

// Where a row came from.
enum class ReadSource : uint8_t {
  kLive = 0,        // read by this program with the database open
  kReadsFile = 1,   // imported from a day's reads file ("YYYY-MM-DD.reads.csv"): time of day known
  kRecordList = 2,  // imported from a day's record list ("YYYY-MM-DD.TXT") only: time unknown (00:00)
};

// The verdict codes (byte 40 of the result record); anything else is stored as kVerdictNone.
inline constexpr uint8_t kVerdictNone = 0;      // 未读
inline constexpr uint8_t kVerdictOriginal = 1;  // 原装
inline constexpr uint8_t kVerdictCopy = 2;      // 山寨
inline constexpr uint8_t kVerdictTaiwan = 3;    // 台湾

struct StoredRead {
  std::string id;                // UUID text (36 characters, lower case), made when the read arrives
  int64_t utcMs = 0;             // time of the read, UTC milliseconds since 1970-01-01
  int32_t utcOffsetMinutes = 0;  // local time = UTC + offset at that moment (480 for UTC+8)
  std::string bench;             // the bench's name (setting, default the host name)
  std::string instrumentSerial;  // the instrument's serial number, empty when unknown
  std::string asn;               // as the "ASN：" field shows it
  std::string shortSerial;       // ShortSerial of the ASN
  std::string idSn;              // the "ID-SN:" field ("12 34 56 78 9A BC "); empty for imported rows
  std::string msn;
  int vid = -1, pid = -1, ver = -1, av = -1;  // -1 when unknown (imported rows)
  int icScheme = -1;
  uint8_t verdictCode = kVerdictNone;
  std::string verdictText;  // as the "IC方案：" field shows it, for example 原装C48
  bool printed = false;
  int64_t printedUtcMs = 0;        // when the (last) label was printed; 0 when never
  std::vector<uint8_t> rawRecord;  // the 1280-byte result record; empty for imported rows
  ReadSource source = ReadSource::kLive;
  bool sent = false;  // already on the shared server (line mode)

  // The local calendar day (days since 1970-01-01) and local time of the read.
  int64_t LocalDay() const;
  std::string LocalDateTimeText() const;  // "2024-05-01 09:15:02"

  bool operator==(const StoredRead &) const = default;
};

// A label printed for a read: kept by the bench until the shared server has it (line mode). The
// read and the moment are the key: the same print sent twice is stored once.
struct PrintEvent {
  std::string readId;
  int64_t utcMs = 0;  // when the label was printed
  std::string bench;  // the bench that printed it
  bool operator==(const PrintEvent &) const = default;
};

// What the database knows of a serial number read before (the earlier reads of the same ASN,
// not counting the read being looked up).
struct SeenBefore {
  std::string asn;
  int64_t count = 0;       // earlier reads of this ASN, on any bench
  int64_t firstUtcMs = 0;  // the earliest of them
  int32_t firstUtcOffsetMinutes = 0;
  std::string firstBench;
  int64_t lastUtcMs = 0;  // the latest of them
  int32_t lastUtcOffsetMinutes = 0;
  std::string lastBench;
  bool onAnotherDay = false;    // an earlier read was on another local day than this one
  bool onAnotherBench = false;  // an earlier read was made by another bench
  // An earlier read of this ASN had another, known chip serial (ID-SN): a suspected copy.
  bool differentChip = false;
  std::string otherIdSn;  // one such other ID-SN

  // Worth telling the user: read on another day or bench, or a different chip.
  bool Notable() const { return count > 0 && (onAnotherDay || onAnotherBench || differentChip); }
  bool operator==(const SeenBefore &) const = default;
};

// The user's messages for a look-up (UTF-8), empty when there is nothing to say:
// "该序列号曾于 2024-05-01 09:15:02 在 BENCH-2 读过，共 3 次" (the latest earlier read) and
// "序列号相同但芯片不同，疑似仿冒".
std::string SeenBeforeText(const SeenBefore &seen);
std::string SuspectedCopyText(const SeenBefore &seen);

// A filter over the reads. Empty / unset members do not filter.
struct ReadFilter {
  std::string asnPart;                  // the ASN contains this text
  std::string idSnPart;                 // the ID-SN contains this text
  std::optional<int64_t> fromLocalDay;  // local day >= (days since 1970-01-01)
  std::optional<int64_t> toLocalDay;    // local day <= (inclusive)
  std::optional<uint8_t> verdictCode;
  std::string bench;  // exactly this bench
};

// Where a page ends: the next page starts after this row (newest first).
struct ReadCursor {
  int64_t utcMs = 0;
  int64_t seq = 0;  // the row's insertion number
  bool operator==(const ReadCursor &) const = default;
};

struct ReadPage {
  std::vector<StoredRead> rows;    // newest first, without rawRecord (Get(id) has it)
  std::optional<ReadCursor> next;  // set when more rows may follow
};

// Reads of one period (a local day, or an hour of a single day) with one verdict, for the chart.
struct PeriodCount {
  int64_t period = 0;  // local day (days since 1970-01-01), or hour 0..23
  uint8_t verdictCode = kVerdictNone;
  int64_t count = 0;
  bool operator==(const PeriodCount &) const = default;
};

// The verdict code of a verdict text as the window shows it ("原装C48" gives kVerdictOriginal),
// for rows imported from files that hold the text only.
uint8_t VerdictCodeOfText(std::string_view verdictTextUtf8);

// Days since 1970-01-01 of a civil date, and back ("2024-05-01").
int64_t DayNumber(int year, unsigned month, unsigned day);
std::string DayText(int64_t dayNumber);
// The day number of "YYYY-MM-DD"; nullopt for anything else.
std::optional<int64_t> ParseDayText(std::string_view text);

// This computer's local offset (minutes, local = UTC + offset): at a UTC moment, and at a local
// date and time (for rows whose files hold local time only).
int32_t UtcOffsetMinutesAt(int64_t utcMs);
int32_t LocalUtcOffsetMinutes(int64_t localDay, int secondsOfDay);

// A new random id (UUID version 4).
std::string NewReadId();
// A name-based id (UUID version 5, SHA-1 in the reads namespace): the same name always gives the
// same id. Imported rows take theirs from the file and line they came from.
std::string NameBasedReadId(std::string_view name);

}  // namespace qm::db
