/*
 * Loads Intel HEX text into a fixed-size flash image through LoadHexImage and checks both what it
 * accepts and why it rejects. The records are built with test::Record and test::Ext, not the
 * sample encoder. A table of cases gives each text a capacity and a base address, and says either
 * the end offset LoadHexImage should return or, on rejection, the line and reason it should
 * report. A second test fills the image with 0xEE so it can see exactly which bytes were written.
 */
#include "firmware/HexImage.h"

#include <gtest/gtest.h>

#include <vector>

#include "FirmwareTestSupport.h"

namespace qm {
namespace {

using test::Ext;
using test::Record;

// The end record: count 0, address 0, type 1, check byte FF.
constexpr char kEnd[] = ":00000001FF";

// Joins the lines with the given line end after each one, the last included, so the cases can try
// CR LF, LF alone and CR alone.
std::string Lines(std::initializer_list<std::string> lines, const char *eol = "\r\n") {
  std::string text;
  for (const auto &line : lines) text += line + eol;
  return text;
}

// Data records covering [from, to) of the flash, 16 bytes each, with the extended addresses.
std::string Cover(uint32_t from, uint32_t to) {
  std::string text;
  for (uint32_t a = from; a < to; a += 16) {
    // An extended address record comes first and again wherever the low 16 bits wrap to 0, so each
    // record's 16-bit address is read against the right upper half.
    if (a == from || (a & 0xFFFF) == 0) text += Ext(a >> 16) + "\r\n";
    // Each fill byte is the address shifted right by 4 and truncated, so neighbouring records
    // differ. For example, 0x08004010 gives 0x01.
    text += Record(0, a & 0xFFFF, std::vector<uint8_t>(16, static_cast<uint8_t>(a >> 4))) + "\r\n";
  }
  return text;
}

struct Case {
  const char *what;
  uint32_t capacity;
  uint32_t base;
  std::string text;
  // LoadHexImage returns the offset one past the highest byte it stored, or 0 when it rejects the
  // text. A text holding only the end record gives 1, so 0 never stands for an accepted text.
  uint32_t end;  // 0: rejected
  uint32_t line = 0;
  const char *reason = "";
};

TEST(LoadHexImage, AcceptedAndRejectedTexts) {
  const std::vector<uint8_t> d4{1, 2, 3, 4};
  const std::string r1 = Record(0, 0x0010, d4);  // 0x10..0x13
  // r1's true check byte is E2, since its bytes 04 00 10 00 01 02 03 04 sum to 0x1E. Replacing it
  // with 00 makes the sum non-zero.
  const std::string bad = r1.substr(0, r1.size() - 2) + "00";
  // The first 'A' in the text is the address digit. Lowering it keeps the check byte valid, so
  // only the digit's case causes the rejection.
  std::string lower = Record(0, 0x00A0, d4);  // "...00A0..." has an upper-case digit to lower
  lower[lower.find('A')] = 'a';
  // 522 zero digits make 261 bytes, one more than the largest record. Their sum is 0, so only the
  // length can reject this line.
  std::string longRecord = ":" + std::string(2 * 261, '0');
  // 1 count byte, 2 address bytes, 1 type byte, 255 data bytes and 1 check byte make 260 bytes.
  const std::string full255 = Record(0, 0x0000, std::vector<uint8_t>(255, 0x11));  // 260 bytes
  constexpr uint32_t kArm = 0x80000, kBase = 0x08000000;
  const std::vector<Case> cases = {
      {"firmware from 0x08004000 to 0x0800FFFF", kArm, kBase, Cover(0x08004000, 0x08010000) + kEnd, 0x10000},
      {"records below the base are ignored", kArm, kBase,
       Lines({Ext(0x07FF), Record(0, 0xFFF0, std::vector<uint8_t>(16, 1)), Ext(0x0800), r1, kEnd}), 0x14},
      {"records at the capacity and above are ignored", kArm, kBase,
       Lines({Ext(0x0800), r1, Ext(0x0808), Record(0, 0x0000, d4), Ext(0x0900), r1, kEnd}), 0x14},
      {"a record across the capacity keeps its first bytes", kArm, kBase,
       Lines({Ext(0x0807), Record(0, 0xFFFE, d4), kEnd}), 0x80000},
      {"MiniMCU: addresses 2048 and above are ignored", 2048, 0,
       Lines({Record(0, 0x07FC, d4), Record(0, 0x0800, d4), kEnd}), 2048},
      {"addresses wrap in 32 bits", 16, 0, Lines({Ext(0xFFFF), Record(0, 0xFFFF, {7, 8}), kEnd}), 1},
      {"only an end record", 2048, 0, Lines({kEnd}), 1},
      {"a 260-byte record is accepted", 2048, 0, Lines({full255, kEnd}), 255},
      {"type 4 needs count 2 and address 0", 2048, 0,
       Lines({Record(4, 0x0000, {0, 1, 2}), Record(4, 0x0010, {0, 1}), r1, kEnd}), 0x14},
      {"other record types are ignored", 2048, 0,
       Lines({Record(2, 0, {0x10, 0}), Record(3, 0, d4), Record(5, 0, d4), r1, kEnd}), 0x14},
      {"any count-0 record ends the text", 2048, 0, Lines({r1, ":00000000", "garbage"}), 0x14},
      {"a count-0 record needs no valid check byte", 2048, 0, Lines({r1, ":0012340577"}), 0x14},
      {"extra bytes after the check byte are ignored", 2048, 0, Lines({r1 + "ABCD", kEnd}), 0x14},
      {"LF line ends", 2048, 0, Lines({r1, kEnd}, "\n"), 0x14},
      {"CR line ends", 2048, 0, Lines({r1, kEnd}, "\r"), 0x14},
      {"no line end after the end record", 2048, 0, r1 + "\r\n" + kEnd, 0x14},
      {"wrong check byte", 2048, 0, Lines({r1, bad, kEnd}), 0, 2, "checksum"},
      {"lower-case digit", 2048, 0, Lines({lower, kEnd}), 0, 1, "bad hex digit"},
      {"missing ':'", 2048, 0, Lines({r1, r1.substr(1), kEnd}), 0, 2, "missing ':'"},
      {"empty line", 2048, 0, Lines({r1, "", kEnd}), 0, 2, "empty line"},
      {"LF CR makes an empty line", 2048, 0, r1 + "\n\r" + kEnd, 0, 2, "empty line"},
      {"odd digit count", 2048, 0, Lines({r1 + "0", kEnd}), 0, 1, "odd number of hex digits"},
      {"a blank after the record", 2048, 0, Lines({r1 + " ", kEnd}), 0, 1, "bad hex digit"},
      {"a ':' alone", 2048, 0, Lines({":", kEnd}), 0, 1, "record shorter than its count"},
      {"fewer bytes than the count", 2048, 0, Lines({r1.substr(0, r1.size() - 4), kEnd}), 0, 1,
       "record shorter than its count"},
      // Count, address, type and the one data byte add up to 0 on their own: only the length
      // tells that the check byte is missing.
      {"only the check byte missing", 2048, 0, Lines({":01001000EF", kEnd}), 0, 1,
       "record shorter than its count"},
      {"line longer than a 260-byte record", 2048, 0, Lines({longRecord, kEnd}), 0, 1,
       "record longer than 260 bytes"},
      {"no end record", 2048, 0, Lines({r1, r1}), 0, 3, "no end record"},
      {"empty text", 2048, 0, "", 0, 1, "no end record"},
  };
  for (const Case &c : cases) {
    // Each case starts from a zero image of its own capacity. On a rejection only line and reason
    // are compared.
    std::vector<uint8_t> image(c.capacity, 0);
    HexError error;
    EXPECT_EQ(LoadHexImage(image, c.base, c.text, &error), c.end) << c.what;
    if (c.end == 0) {
      EXPECT_EQ(error.line, c.line) << c.what;
      EXPECT_EQ(error.reason, c.reason) << c.what;
    }
  }
}

TEST(LoadHexImage, StoresBytesAtTheirOffsetsAndLeavesTheRest) {
  // The 0xEE fill marks bytes that no record touched. The return is 0x80000 because the record at
  // 0x0807FFFE has 3 bytes and only 2 fit.
  std::vector<uint8_t> image(0x80000, 0xEE);
  const std::string text = Lines({Ext(0x0800), Record(0, 0x4000, {1, 2, 3}), Ext(0x0807),
                                  Record(0, 0xFFFE, {4, 5, 6}), Ext(0x0801), Record(0, 0x0000, {9}), kEnd});
  EXPECT_EQ(LoadHexImage(image, 0x08000000, text), 0x80000u);
  EXPECT_EQ(image[0x3FFF], 0xEE);
  EXPECT_EQ(image[0x4000], 1);
  EXPECT_EQ(image[0x4002], 3);
  EXPECT_EQ(image[0x4003], 0xEE);
  // Ext(0x0801) with address 0 gives 0x08010000, which is offset 0x10000 from the base. A record
  // placed after higher ones still lands at its own offset.
  EXPECT_EQ(image[0x10000], 9);
  EXPECT_EQ(image[0x7FFE], 0xEE);
  EXPECT_EQ(image[0x7FFFE], 4);
  EXPECT_EQ(image[0x7FFFF], 5);
}

}  // namespace
}  // namespace qm
