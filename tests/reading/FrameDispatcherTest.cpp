/*
 * Tests FrameDispatcher, which routes frames by command code. For a read result it fills fields
 * and log lines on a view, adds a line to the day's record file through RecordStore, rewrites
 * SN.TXT with the latest serial, requests a print and reports a status. Each case uses a fresh
 * temporary folder with the store's date fixed, and RecordingView captures every view call for
 * checking. Saving and reopening result files, refusing bad ones and reporting failed writes are
 * covered too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReadingTestSupport.h"
#include "link/Commands.h"
#include "reading/FrameDispatcher.h"
#include "reading/RecordStore.h"

namespace {

namespace fs = std::filesystem;
using qmtest::ReadFile;
using namespace std::chrono_literals;
using qmtest::RecordBuilder;
using qmtest::Utf8;

// Member order matters: dir must be initialised after temp, and dispatcher is built from view and
// records, so both are declared before it.
class FrameDispatcherTest : public ::testing::Test {
 protected:
  void Dispatch(uint32_t command, const std::vector<uint8_t> &payload) {
    dispatcher.DispatchFrame(command, payload);
  }
  // A record whose only set data is the ASN text, which is enough to count as a read with a
  // serial.
  void Read(std::string_view asn) { Dispatch(qm::cmd::kReadResult, RecordBuilder().Asn(asn).Payload()); }

  qmtest::TempFolder temp;
  std::string dir = temp.path();
  // The fixed date makes the record file name predictable: 2020-03-07.TXT.
  qm::RecordStore records{dir, std::chrono::year_month_day{2020y / 3 / 7}};
  qmtest::RecordingView view;
  qm::FrameDispatcher dispatcher{view, records, dir};
};

TEST_F(FrameDispatcherTest, ReadWithSerialIsShownRecordedAndPrinted) {
  view.copyAsn = true;
  // The bytes at offset 40 select the IC scheme text checked below. The short-payload case's {1,
  // 2, 0} gives a different scheme.
  const RecordBuilder read = RecordBuilder().Put(40, {1, 3, 0}).Asn("ABCDEFGHIJKLMNOPQ");
  Dispatch(qm::cmd::kReadResult, read.Payload());

  EXPECT_EQ(view.fields[qm::kFieldAsn], "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(Utf8(view.fields[qm::kFieldIcScheme]), "原装C48");
  // One read writes 17 log lines, a count that later cases rely on.
  ASSERT_EQ(view.log.size(), 17u);
  EXPECT_EQ(view.log.front(), "CMD70  :00 00 ");
  // With copyAsn set, the clipboard receives one 12-character string and SN.TXT a different one,
  // not the full ASN.
  EXPECT_EQ(view.clipboard, std::vector<std::string>{"ABCDEFGHIJKA"});
  EXPECT_EQ(dispatcher.currentResult().bytes, read.record.bytes);

  EXPECT_EQ(ReadFile(dispatcher.SnFilePath()), "ABCDEFGHIJKP\r\n");
  EXPECT_EQ(ReadFile(records.RecordFilePath()), "ABCDEFGHIJKLMNOPQ\r\n");
  EXPECT_EQ(records.RecordFilePath(), dir + "/QM-738 Records/2020-03-07.TXT");
  ASSERT_EQ(view.statuses.size(), 1u);
  EXPECT_TRUE(view.statuses[0].first);
  EXPECT_EQ(view.statuses[0].second, "");
  ASSERT_EQ(view.prints.size(), 1u);
  // The print request pairs the full ASN with the SN.TXT string.
  EXPECT_EQ(view.prints[0], std::make_pair(std::string("ABCDEFGHIJKLMNOPQ"), std::string("ABCDEFGHIJKP")));
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(FrameDispatcherTest, WrongRecordSizeOnlyAsksForAFirmwareUpdate) {
  Read("FIRST");
  const qm::ResultFields shown = view.fields;
  const auto before = dispatcher.currentResult().bytes;

  // These payloads are refused: a size field of 0x00 0x04, an empty payload, a one-byte payload
  // and the size bytes swapped.
  for (const std::vector<uint8_t> &payload :
       {RecordBuilder().Put(0, {0x00, 0x04}).Asn("SECOND").Payload(), std::vector<uint8_t>{},
        std::vector<uint8_t>{0x00}, std::vector<uint8_t>{0x05, 0x00}}) {
    Dispatch(qm::cmd::kReadResult, payload);
  }
  // Each refusal adds one message and nothing else. Fields, log, stored result, records and prints
  // stay as they were after FIRST.
  ASSERT_EQ(view.messages.size(), 4u);
  EXPECT_EQ(Utf8(view.messages[0]), "无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！");
  EXPECT_EQ(view.fields, shown);
  EXPECT_EQ(view.showFieldsCalls, 1);
  EXPECT_EQ(view.log.size(), 17u);
  EXPECT_EQ(dispatcher.currentResult().bytes, before);
  EXPECT_EQ(records.RecordList(), std::vector<std::string>{"FIRST"});
  EXPECT_EQ(view.prints.size(), 1u);
}

TEST_F(FrameDispatcherTest, ReadWithoutSerialIsShownButNotRecorded) {
  // Three ways a read lacks a serial: all bytes zero, text at 106 with byte 105 unset, and a '{'
  // at 105 with nothing after it.
  const std::pair<const char *, RecordBuilder> cases[] = {
      {"answer7A all zero", RecordBuilder()},
      {"no first byte", RecordBuilder().Text(106, "ABCDEFGHIJKLMNOPQ")},
      {"no serial after the brace", RecordBuilder().Put(105, {'{'})},
  };
  for (const auto &[name, builder] : cases) {
    SCOPED_TRACE(name);
    Dispatch(qm::cmd::kReadResult, builder.Payload());
    EXPECT_EQ(dispatcher.currentResult().bytes, builder.record.bytes);
  }
  // Every such read is still shown, hence 3 calls, but none writes a file, sets a status or
  // prints.
  EXPECT_EQ(view.showFieldsCalls, 3);
  EXPECT_EQ(Utf8(view.fields[qm::kFieldAsn]), "");
  EXPECT_FALSE(fs::exists(dispatcher.SnFilePath()));
  EXPECT_TRUE(records.RecordList().empty());
  EXPECT_TRUE(view.statuses.empty());
  EXPECT_TRUE(view.prints.empty());
}

TEST_F(FrameDispatcherTest, ReadWithRecordingOffIsShownAndPrintedButWritesNothing) {
  Read("FIRST");
  // Switching recording off keeps FIRST's record line and SN.TXT as they were, while later reads
  // are still shown and printed.
  dispatcher.SetRecording(false);
  Read("ABCDEFGHIJKLMNOPQ");

  EXPECT_EQ(view.fields[qm::kFieldAsn], "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(view.showFieldsCalls, 2);
  ASSERT_EQ(view.prints.size(), 2u);
  EXPECT_EQ(view.prints[1], std::make_pair(std::string("ABCDEFGHIJKLMNOPQ"), std::string("ABCDEFGHIJKP")));
  EXPECT_EQ(view.statuses.size(), 1u);  // the recorded read only
  EXPECT_EQ(ReadFile(records.RecordFilePath()), "FIRST\r\n");
  EXPECT_EQ(ReadFile(dispatcher.SnFilePath()), "FIRST\r\n");
  EXPECT_EQ(records.Reads().Rows().size(), 1u);
  // The printed mark belongs to the read just shown, which has no row: the earlier row keeps its own.
  EXPECT_FALSE(dispatcher.MarkLastReadPrinted());
  EXPECT_FALSE(records.Reads().Rows()[0].printed);
}

TEST_F(FrameDispatcherTest, ShortAndLongReadPayloads) {
  // A payload that ends inside the ASN: the missing bytes count as zero.
  Dispatch(qm::cmd::kReadResult, RecordBuilder().Put(40, {1, 2, 0}).Asn("ABCDEFGH").Payload(110));
  EXPECT_EQ(view.fields[qm::kFieldAsn], "ABCD");
  EXPECT_EQ(Utf8(view.fields[qm::kFieldIcScheme]), "原装E75");
  EXPECT_EQ(Utf8(view.log.back()), "开始位时间：0 0 0 0 0 0");
  EXPECT_EQ(records.RecordList(), std::vector<std::string>{"ABCD"});

  // Bytes after the first 1280 are ignored.
  std::vector<uint8_t> longPayload = RecordBuilder().Asn("LONG").Payload(3000);
  // Everything from index 1280 on is set to 0xEE. That would show in the stored result if more
  // than 1280 bytes were kept, yet byte 1279 stays zero.
  std::fill(longPayload.begin() + 1280, longPayload.end(), 0xEE);
  Dispatch(qm::cmd::kReadResult, longPayload);
  EXPECT_EQ(view.fields[qm::kFieldAsn], "LONG");
  EXPECT_EQ(dispatcher.currentResult().bytes[1279], 0);
}

TEST_F(FrameDispatcherTest, ClipboardOnlyWhenCopyAsnIsChecked) {
  Read("ABCDEFGHIJKLMNOPQ");
  EXPECT_TRUE(view.clipboard.empty());
  view.copyAsn = true;
  // The text at 105 starts with 'X' rather than a brace. The clipboard still gets an entry, but it
  // is empty.
  Dispatch(qm::cmd::kReadResult, RecordBuilder().Text(105, "XABCDEFGHIJKLMNOPQ").Payload());
  EXPECT_EQ(view.clipboard, std::vector<std::string>{""});
}

TEST_F(FrameDispatcherTest, LogTextsAndTraces) {
  // The texts are spans of a larger buffer, so reading past a span's end would show.
  const std::string buffer("hello\0more text", 15);
  const auto text = [&](size_t count) {
    return std::span(reinterpret_cast<const uint8_t *>(buffer.data()), count);
  };
  dispatcher.DispatchFrame(qm::cmd::kLogText, text(buffer.size()));
  dispatcher.DispatchFrame(qm::cmd::kLogText, text(3));  // no NUL within the payload
  Dispatch(qm::cmd::kLogText, {});
  Dispatch(qm::cmd::kTraceSent, {0x01, 0xA0});
  Dispatch(qm::cmd::kTraceSent, {});
  Dispatch(qm::cmd::kTraceReceived, {0xFF, 0x00, 0x7B});

  // A log text stops at its first NUL or at the end of the payload. Traces print each byte as two
  // hex digits and a space after a prefix.
  const std::vector<std::string> expected = {"hello", "hel", "", "发送:01 A0 ", "发送:", "收到:FF 00 7B "};
  ASSERT_EQ(view.log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Utf8(view.log[i]), expected[i]) << i;
}

TEST_F(FrameDispatcherTest, LogLinesFollowTheLengthRuleButResultLinesDoNot) {
  // 600 one-byte log texts leave 501 lines, so the log is trimmed by a length rule. The 17 result
  // lines then go on top untrimmed (518), and the next trace line trims the log back to 501.
  for (int i = 0; i < 600; ++i) Dispatch(qm::cmd::kLogText, {'x'});
  EXPECT_EQ(view.log.size(), 501u);
  Read("SERIAL");
  EXPECT_EQ(view.log.size(), 518u);
  Dispatch(qm::cmd::kTraceSent, {});
  EXPECT_EQ(view.log.size(), 501u);
  EXPECT_EQ(Utf8(view.log.back()), "发送:");
}

TEST_F(FrameDispatcherTest, ClearEmptiesTheFieldsOnly) {
  view.copyAsn = true;
  Read("ABCDEFGHIJKLMNOPQ");
  const auto result = dispatcher.currentResult().bytes;
  // The clear frame's payload is ignored. Only the fields are emptied; the log, the clipboard and
  // the stored result remain.
  Dispatch(qm::cmd::kClearResult, {1, 2, 3});
  EXPECT_EQ(view.clearFieldsCalls, 1);
  EXPECT_EQ(view.fields, qm::ResultFields{});
  EXPECT_EQ(view.log.size(), 17u);
  EXPECT_EQ(view.clipboard.size(), 1u);
  EXPECT_EQ(dispatcher.currentResult().bytes, result);

  // "另存为..." still writes the last record.
  std::string error;
  ASSERT_TRUE(dispatcher.SaveResultFile(dir + "/last.TRF738", error)) << error;
  EXPECT_EQ(ReadFile(dir + "/last.TRF738"), std::string(result.begin(), result.end()));
}

TEST_F(FrameDispatcherTest, OtherCommandsAreIgnored) {
  const std::vector<uint8_t> read = RecordBuilder().Asn("SERIAL").Payload();
  for (uint32_t command : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 12u, 15u, 17u, 0x104u, 0xFFFFFFFFu})
    Dispatch(command, read);
  EXPECT_EQ(view.showFieldsCalls + view.clearFieldsCalls, 0);
  EXPECT_TRUE(view.log.empty());
  EXPECT_TRUE(view.messages.empty());
  EXPECT_TRUE(view.prints.empty());
  EXPECT_TRUE(records.RecordList().empty());
}

TEST_F(FrameDispatcherTest, EveryReadIsOnDiskAtOnce) {
  // A repeated ASN is appended again rather than merged, and SN.TXT holds only the latest one.
  const std::vector<std::string> asns = {"A1", "A2", "A2", "A3"};
  std::string expected;
  for (const auto &asn : asns) {
    Read(asn);
    expected += asn + "\r\n";
    EXPECT_EQ(ReadFile(records.RecordFilePath()), expected);
    EXPECT_EQ(ReadFile(dispatcher.SnFilePath()), asn + "\r\n");
    // unsavedRecords stays 0 after every read, so nothing waits for a later flush.
    EXPECT_EQ(records.unsavedRecords(), 0u);
  }
}

TEST_F(FrameDispatcherTest, FailedRecordWriteIsReportedAndRetriedAtTheNextRead) {
  Read("A1");
  // A directory where the record file should be: the rename fails, also for root.
  fs::remove(records.RecordFilePath());
  fs::create_directory(records.RecordFilePath());

  Read("A2");
  Read("A3");
  // There is one status per read: A1 succeeded, A2 and A3 failed, and the last message names the
  // file and the two pending records.
  ASSERT_EQ(view.statuses.size(), 3u);
  EXPECT_FALSE(view.statuses[2].first);
  EXPECT_NE(Utf8(view.statuses[2].second).find("2020-03-07.TXT"), std::string::npos);
  EXPECT_NE(Utf8(view.statuses[2].second).find("2 条记录"), std::string::npos);
  // Both failed rows are kept in memory until the path can be written again.
  EXPECT_EQ(records.unsavedRecords(), 2u);
  // The read goes on regardless: "SN.TXT" and the label.
  EXPECT_EQ(ReadFile(dispatcher.SnFilePath()), "A3\r\n");
  EXPECT_EQ(view.prints.size(), 3u);

  fs::remove(records.RecordFilePath());
  Read("A4");
  EXPECT_TRUE(view.statuses.back().first);
  EXPECT_EQ(records.unsavedRecords(), 0u);
  // The retry at A4 writes A2 and A3 first, keeping the order of the reads.
  EXPECT_EQ(ReadFile(records.RecordFilePath()), "A1\r\nA2\r\nA3\r\nA4\r\n");
}

TEST_F(FrameDispatcherTest, FailedSnFileWriteIsReported) {
  // A directory at SN.TXT's path makes only that write fail. The message names SN.TXT and not the
  // record file, which is written normally.
  fs::create_directory(dispatcher.SnFilePath());
  Read("ABCDEFGHIJKLMNOPQ");
  ASSERT_EQ(view.statuses.size(), 1u);
  EXPECT_FALSE(view.statuses[0].first);
  EXPECT_NE(Utf8(view.statuses[0].second).find("SN.TXT"), std::string::npos);
  EXPECT_EQ(Utf8(view.statuses[0].second).find("记录文件"), std::string::npos);
  EXPECT_EQ(ReadFile(records.RecordFilePath()), "ABCDEFGHIJKLMNOPQ\r\n");
  EXPECT_EQ(view.prints.size(), 1u);
}

TEST_F(FrameDispatcherTest, SavedResultOpensToTheSameFieldsAndLines) {
  view.copyAsn = true;
  // Bytes are set across the record so that many fields and log lines carry values a reopened file
  // must reproduce.
  Dispatch(qm::cmd::kReadResult, RecordBuilder()
                                     .Put(5, {1})
                                     .Put(8, {0x38, 0xFF, 0xFF, 0xFF})
                                     .Put(40, {2, 6, 0x1F})
                                     .Put(55, {0, 1, 2, 3, 4, 5, 6, 7})
                                     .Text(84, "MSN")
                                     .Asn("ABCDEFGHIJKLMNOPQ")
                                     .Payload());
  const qm::ResultFields fields = view.fields;
  const std::vector<std::string> lines(view.log.begin(), view.log.end());
  std::string error;
  ASSERT_TRUE(dispatcher.SaveResultFile(dir + "/r.TRF738", error)) << error;

  qmtest::TempFolder otherDir;
  qm::RecordStore otherRecords{otherDir.path(), std::chrono::year_month_day{2020y / 3 / 7}};
  qmtest::RecordingView other;
  other.copyAsn = true;
  // A second dispatcher over another folder and view, so nothing the first one showed can leak
  // into the comparison.
  qm::FrameDispatcher reopened{other, otherRecords, otherDir.path()};
  ASSERT_TRUE(reopened.OpenResultFile(dir + "/r.TRF738", error)) << error;

  EXPECT_EQ(other.fields, fields);
  EXPECT_EQ(std::vector<std::string>(other.log.begin(), other.log.end()), lines);
  EXPECT_EQ(other.clipboard, view.clipboard);
  EXPECT_EQ(reopened.currentResult().bytes, dispatcher.currentResult().bytes);
  // An opened result is neither recorded nor printed.
  EXPECT_TRUE(otherRecords.RecordList().empty());
  EXPECT_TRUE(other.prints.empty());
  EXPECT_FALSE(fs::exists(reopened.SnFilePath()));
}

TEST_F(FrameDispatcherTest, OpenedFileMustStartWithTheRecordSize) {
  // A short file that starts like a record is shown (the rest counts as zero).
  const std::string path = dir + "/short.TRF738";
  // Only the two size bytes 0x00 0x05 are written. recordSize reads them as 0x0500, which is 1280,
  // the length the long-payload case keeps.
  std::ofstream(path, std::ios::binary) << std::string("\x00\x05", 2);
  std::string error;
  ASSERT_TRUE(dispatcher.OpenResultFile(path, error)) << error;
  EXPECT_EQ(view.showFieldsCalls, 1);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(dispatcher.currentResult().recordSize(), 0x0500);

  // Anything else is refused with a message and leaves the screen and the result alone.
  const struct {
    const char *name;
    std::string bytes;
  } refused[] = {
      {"older record", std::string("\x00\x04", 2) + std::string(1278, '\x41')},
      {"bytes swapped", std::string("\x05\x00", 2) + std::string(1278, '\0')},
      {"text file", "DQ57253HJ0QF1KPAT\r\n"},
      {"empty", ""},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    const std::string other = dir + "/" + c.name + ".TRF738";
    std::ofstream(other, std::ios::binary) << c.bytes;
    error.clear();
    EXPECT_FALSE(dispatcher.OpenResultFile(other, error));
    EXPECT_EQ(Utf8(error), "无法打开文件“" + other + "”：不是 QM-738 读码结果文件");
  }
  // A missing file gets a different error, which still names the file.
  EXPECT_FALSE(dispatcher.OpenResultFile(dir + "/missing.TRF738", error));
  EXPECT_NE(Utf8(error).find("missing.TRF738"), std::string::npos);
  // After every refusal, the shown fields and the stored result are still those of short.TRF738.
  EXPECT_EQ(view.showFieldsCalls, 1);
  EXPECT_EQ(dispatcher.currentResult().recordSize(), 0x0500);
}

}  // namespace
