#pragma once
// Between a read and its row in the reads database: the row of a live read (texts converted from
// the core's GBK to the database's UTF-8), and the record of a stored row to show it again.
#include <cstdint>
#include <string>

#include "database/StoredRead.h"
#include "reading/ReadResult.h"

namespace qm {

// The row of a live read made at utcMs (local offset utcOffsetMinutes) on `bench` by the
// instrument `instrumentSerial` (both UTF-8), with a new random id and its raw record.
db::StoredRead StoredReadOf(const ReadResult &record, int64_t utcMs, int32_t utcOffsetMinutes,
                            const std::string &bench, const std::string &instrumentSerial);

// The record of a stored row, for FrameDispatcher::ShowResult / DecodeReadResult: the fields and
// engineering lines come out exactly as when the read was made. All zero for an imported row,
// which has no record (rawRecord empty).
ReadResult RecordOf(const db::StoredRead &read);

}  // namespace qm
