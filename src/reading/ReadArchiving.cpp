/*
 * Turns a live read's record into its reads-database row, and a stored row back into a record.
 * StoredReadOf takes its texts from one decode, converts them from GBK to UTF-8 and keeps the raw
 * bytes. RecordOf rebuilds the record from those bytes through ReadResult::FromBytes.
 */
#include "reading/ReadArchiving.h"

#include "platform/Gbk.h"

namespace qm {

db::StoredRead StoredReadOf(const ReadResult &record, int64_t utcMs, int32_t utcOffsetMinutes,
                            const std::string &bench, const std::string &instrumentSerial) {
  const DecodedReadResult decoded = DecodeReadResult(record);
  db::StoredRead r;
  r.id = db::NewReadId();
  r.utcMs = utcMs;
  r.utcOffsetMinutes = utcOffsetMinutes;
  r.bench = bench;
  r.instrumentSerial = instrumentSerial;
  // Without a serial number the ASN and short serial stay empty; the MSN and verdict text are
  // filled in either case.
  if (record.hasAsn()) {
    r.asn = Utf8FromGbk(decoded.fields[kFieldAsn]);
    r.shortSerial = Utf8FromGbk(ShortSerial(decoded.fields[kFieldAsn]));
  }
  r.idSn = decoded.fields[kFieldIdSn];  // hexadecimal digits: the same in GBK and UTF-8
  r.msn = Utf8FromGbk(decoded.fields[kFieldMsn]);
  r.vid = record.vid();
  r.pid = record.pid();
  r.ver = record.ver();
  r.av = record.av();
  r.icScheme = record.icScheme();
  r.verdictCode = record.verdict() <= db::kVerdictTaiwan ? record.verdict() : db::kVerdictNone;
  r.verdictText = Utf8FromGbk(decoded.fields[kFieldIcScheme]);
  r.rawRecord.assign(record.bytes.begin(), record.bytes.end());
  r.source = db::ReadSource::kLive;
  return r;
}

ReadResult RecordOf(const db::StoredRead &read) {
  return ReadResult::FromBytes(read.rawRecord);
}

}  // namespace qm
