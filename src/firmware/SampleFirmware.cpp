#include "firmware/SampleFirmware.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qm {

namespace {

// A small generator of our own (SplitMix64), so that a seed gives the same bytes with every
// standard library.
class SampleRandom {
 public:
  explicit SampleRandom(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }
  bool Percent(uint32_t p) { return Below(100) < p; }
  // Small values are much more likely than large ones, as in real immediates and registers.
  uint32_t Skewed(uint32_t n) { return std::min(Below(n), Below(n)); }

 private:
  uint64_t state_;
};

void PutU16(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

void AlignTo4(std::vector<uint8_t> &out, uint8_t fill) {
  while (out.size() % 4) out.push_back(fill);
}

// Thumb-2 BL from `from` to `to` (both addresses), as two halfwords.
void PutBranchWithLink(std::vector<uint8_t> &out, uint32_t from, uint32_t to) {
  const int32_t offset = static_cast<int32_t>(to - (from + 4)) >> 1;
  const uint32_t s = offset < 0 ? 1 : 0;
  const uint32_t imm10 = (static_cast<uint32_t>(offset) >> 11) & 0x3FF;
  const uint32_t imm11 = static_cast<uint32_t>(offset) & 0x7FF;
  const uint32_t i1 = (static_cast<uint32_t>(offset) >> 21) & 1,
                 i2 = (static_cast<uint32_t>(offset) >> 22) & 1;
  const uint32_t j1 = (~(i1 ^ s)) & 1, j2 = (~(i2 ^ s)) & 1;
  PutU16(out, 0xF000 | s << 10 | imm10);
  PutU16(out, 0xD000 | j1 << 13 | j2 << 11 | imm11);
}

// Builds Thumb-like code: functions with prologue, body, epilogue and literal pool.
class ArmCodeWriter {
 public:
  ArmCodeWriter(SampleRandom &random, std::vector<uint8_t> &out, uint32_t base)
      : random_(random), out_(out), base_(base) {}

  uint32_t Address() const { return base_ + static_cast<uint32_t>(out_.size()); }

  void AddLiteralTarget(uint32_t address) { literalTargets_.push_back(address); }

  // Writes functions, then NOP padding, until the output is exactly `limit` bytes long.
  void WriteFunctionsUntil(size_t limit) {
    while (out_.size() + kLargestFunction < limit) {
      const size_t before = out_.size();
      // Library code and inlined helpers repeat: copy a recent function, changing a few immediates.
      if (functions_.size() > 4 && random_.Percent(50)) {
        CopyRecentFunction(limit);
      } else {
        WriteFunction();
      }
      functions_.push_back({base_ + static_cast<uint32_t>(before), out_.size() - before});
    }
    while (out_.size() + 1 < limit) PutU16(out_, 0xBF00);  // NOP padding to the limit
    while (out_.size() < limit) out_.push_back(0);
  }

 private:
  // Prologue, 76 instructions of at most 4 bytes, epilogue, alignment and 6 literals fit.
  static constexpr size_t kLargestFunction = 512;

  struct Function {
    uint32_t address;
    size_t size;
  };

  uint32_t LowRegister() { return random_.Skewed(8); }

  void WriteFunction() {
    static constexpr std::array<uint32_t, 5> kPushMasks{0x10, 0x30, 0x70, 0xF0, 0x00};
    const bool leaf = random_.Percent(25);
    const uint32_t mask = kPushMasks[random_.Below(kPushMasks.size())];
    if (!leaf) PutU16(out_, 0xB500 | mask);                                             // PUSH {r4.., lr}
    if (!leaf && random_.Percent(30)) PutU16(out_, 0xB080 | (1 + random_.Skewed(16)));  // SUB SP, #n
    const uint32_t pool = 1 + random_.Skewed(6);
    const uint32_t length = 6 + random_.Skewed(70);
    for (uint32_t i = 0; i < length; ++i) WriteInstruction(pool);
    if (leaf) {
      PutU16(out_, 0x4770);  // BX LR
    } else {
      PutU16(out_, 0xBD00 | mask);  // POP {r4.., pc}
    }
    AlignTo4(out_, 0x00);
    for (uint32_t i = 0; i < pool; ++i) PutU32(out_, LiteralWord());
  }

  void WriteInstruction(uint32_t pool) {
    const uint32_t rd = LowRegister(), rn = LowRegister(), rm = LowRegister();
    switch (random_.Below(16)) {
      case 0:
        PutU16(out_, 0x2000 | rd << 8 | random_.Skewed(256));
        break;  // MOVS rd, #imm
      case 1:
      case 2:
        PutU16(out_, 0x6800 | random_.Skewed(32) << 6 | rn << 3 | rd);
        break;  // LDR rd, [rn, #imm]
      case 3:
        PutU16(out_, 0x6000 | random_.Skewed(32) << 6 | rn << 3 | rd);
        break;  // STR rd, [rn, #imm]
      case 4:
        PutU16(out_, 0x7800 | random_.Skewed(32) << 6 | rn << 3 | rd);
        break;  // LDRB
      case 5:
        PutU16(out_, 0x1C00 | random_.Skewed(8) << 6 | rn << 3 | rd);
        break;  // ADDS rd, rn, #imm
      case 6:
        PutU16(out_, 0x1800 | rm << 6 | rn << 3 | rd);
        break;  // ADDS rd, rn, rm
      case 7:
        PutU16(out_, 0x2800 | rn << 8 | random_.Skewed(256));
        break;  // CMP rn, #imm
      case 8:
        PutU16(out_, 0xD000 | random_.Below(14) << 8 | random_.Skewed(32));
        break;  // B<cond>
      case 9:
        PutU16(out_, 0x4600 | rm << 3 | rd);
        break;  // MOV rd, rm
      case 10:
        PutU16(out_, 0x0000 | (1 + random_.Skewed(31)) << 6 | rm << 3 | rd);
        break;  // LSLS
      case 11:
        PutU16(out_, 0x4800 | rd << 8 | random_.Below(pool));
        break;  // LDR rd, [pc, #]
      case 12:
      case 13:
        if (!functions_.empty()) {  // BL to an earlier function
          const Function &callee =
              functions_[functions_.size() - 1 - random_.Skewed(static_cast<uint32_t>(functions_.size()))];
          PutBranchWithLink(out_, Address(), callee.address);
        } else {
          PutU16(out_, 0x4770);
        }
        break;
      case 14:
        PutU16(out_, 0x7000 | random_.Skewed(32) << 6 | rn << 3 | rd);
        break;  // STRB
      default:
        // A 32-bit LDR.W rt, [rn, #imm12].
        PutU16(out_, 0xF8D0 | rn);
        PutU16(out_, rd << 12 | random_.Skewed(0x100) * 4);
        break;
    }
  }

  uint32_t LiteralWord() {
    static constexpr std::array<uint32_t, 8> kPeripherals{0x40010800, 0x40010C00, 0x40011000, 0x40021000,
                                                          0x40013800, 0x40004400, 0x40005400, 0xE000E100};
    switch (random_.Below(5)) {
      case 0:
        return kPeripherals[random_.Skewed(kPeripherals.size())];
      case 1:
        return 0x20000000 + random_.Skewed(0x5000) * 4;  // RAM variables
      case 2:
        if (!literalTargets_.empty()) return literalTargets_[random_.Below(literalTargets_.size())];
        return 0x20000100;
      case 3:
        return random_.Skewed(0x10000);  // constants
      default:
        return (Address() + random_.Below(0x400) * 4) | 1;  // nearby code (thumb bit)
    }
  }

  void CopyRecentFunction(size_t limit) {
    // Pick one whose start lies in the last few KiB (as the copies of inlined helpers lie close).
    const size_t first = functions_.size() > 24 ? functions_.size() - 24 : 0;
    const Function source =
        functions_[first + random_.Below(static_cast<uint32_t>(functions_.size() - first))];
    const size_t start = source.address - base_;
    const size_t size = std::min(source.size, limit - out_.size());
    for (size_t i = 0; i < size; ++i) {
      const uint8_t b = out_[start + i];
      out_.push_back(b);
    }
    // A few changed immediates (the low byte of a halfword) keep the copies from being identical.
    const size_t halfwords = size / 2;
    for (uint32_t i = 0, n = 1 + random_.Below(4); i < n && halfwords > 0; ++i)
      out_[out_.size() - size + 2 * random_.Below(static_cast<uint32_t>(halfwords))] ^=
          static_cast<uint8_t>(1 + random_.Skewed(31));
  }

  SampleRandom &random_;
  std::vector<uint8_t> &out_;
  uint32_t base_;
  std::vector<Function> functions_;
  std::vector<uint32_t> literalTargets_;
};

// NUL-terminated texts of the kind an instrument's firmware carries, four-byte aligned.
void WriteStringTable(SampleRandom &random, std::vector<uint8_t> &out, size_t limit,
                      std::vector<uint32_t> &addresses, uint32_t base) {
  static constexpr std::array<std::string_view, 24> kWords{
      "CMD70",  "CMD71",   "CMD7A", "Read",   "error",   "chip",   "voltage", "print",
      "layout", "timeout", "ASN",   "MSN",    "ID-SN",   "VID",    "PID",     "version",
      "serial", "update",  "flash", "failed", "success", "buffer", "length",  "checksum"};
  static constexpr std::array<std::string_view, 6> kFormats{": %d", " = 0x%08X", ": %s",
                                                            "\r\n", " %u mV",    " [%02X]"};
  while (out.size() + 64 < limit) {
    addresses.push_back(base + static_cast<uint32_t>(out.size()));
    std::string text;
    for (uint32_t i = 0, n = 1 + random.Skewed(4); i < n; ++i) {
      if (i) text += ' ';
      text += kWords[random.Below(kWords.size())];
    }
    if (random.Percent(60)) text += kFormats[random.Below(kFormats.size())];
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    AlignTo4(out, 0);
  }
  while (out.size() < limit) out.push_back(0);
}

// Bitmaps of an 8 x 16 font for the printable ASCII characters and of 16 x 16 glyphs: strokes
// rather than noise, with empty rows above and below.
void WriteFontTables(SampleRandom &random, std::vector<uint8_t> &out, size_t limit) {
  for (int glyph = 0; glyph < 95 && out.size() + 16 <= limit; ++glyph) {
    uint8_t rows[16] = {};
    const uint8_t stem = static_cast<uint8_t>(0x80 >> (1 + random.Below(6)));
    for (int r = 3; r < 13; ++r) rows[r] = stem;
    for (int s = 0, n = 1 + random.Below(3); s < n; ++s) rows[3 + random.Below(10)] = 0x7E;
    out.insert(out.end(), rows, rows + 16);
  }
  while (out.size() + 32 <= limit) {
    uint16_t rows[16] = {};
    for (int s = 0, n = 2 + random.Below(5); s < n; ++s) {
      if (random.Percent(50)) {
        rows[1 + random.Below(14)] |= static_cast<uint16_t>(0x7FFC >> random.Below(3) << random.Below(3));
      } else {
        const uint16_t column = static_cast<uint16_t>(0x8000 >> (1 + random.Below(14)));
        for (uint32_t r = 1 + random.Below(4), e = 10 + random.Below(5); r < e; ++r) rows[r] |= column;
      }
    }
    for (uint16_t row : rows) {
      out.push_back(static_cast<uint8_t>(row >> 8));
      out.push_back(static_cast<uint8_t>(row));
    }
  }
  while (out.size() < limit) out.push_back(0);
}

// The CRC-32 table and a quarter sine table: computed tables as firmware keeps them in flash.
void WriteLookupTables(std::vector<uint8_t> &out) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    PutU32(out, c);
  }
  // sin(x) for 256 steps of a quarter turn, in Q15, by a rotation recurrence in integers.
  int64_t s = 0, c = 1 << 30;
  constexpr int64_t kSinStep = 6588397, kCosStep = 1073721611;  // sin, cos of pi/512 in Q30
  for (int n = 0; n < 256; ++n) {
    PutU16(out, static_cast<uint32_t>(s >> 15) & 0xFFFF);
    const int64_t ns = (s * kCosStep + c * kSinStep) >> 30;
    const int64_t nc = (c * kCosStep - s * kSinStep) >> 30;
    s = ns;
    c = nc;
  }
}

}  // namespace

std::string EncodeIntelHex(std::span<const uint8_t> bytes, uint32_t address) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() / 16 * 45 + 64);
  auto record = [&text](uint8_t type, uint16_t recordAddress, std::span<const uint8_t> data) {
    uint8_t sum = 0;
    auto put = [&text, &sum](uint8_t b) {
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
      sum = static_cast<uint8_t>(sum + b);
    };
    text += ':';
    put(static_cast<uint8_t>(data.size()));
    put(static_cast<uint8_t>(recordAddress >> 8));
    put(static_cast<uint8_t>(recordAddress));
    put(type);
    for (uint8_t b : data) put(b);
    put(static_cast<uint8_t>(0x100 - sum));
    text += "\r\n";
  };
  bool first = true;
  uint32_t upper = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    const uint32_t at = address + static_cast<uint32_t>(pos);
    if (first || (at >> 16) != upper) {
      upper = at >> 16;
      const uint8_t ext[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      record(4, 0, ext);
      first = false;
    }
    // 16 bytes per record, never across a 64 KiB boundary.
    const size_t toBoundary = 0x10000 - (at & 0xFFFF);
    const size_t n = std::min({size_t{16}, bytes.size() - pos, toBoundary});
    record(0, static_cast<uint16_t>(at), bytes.subspan(pos, n));
    pos += n;
  }
  record(1, 0, {});
  return text;
}

std::vector<uint8_t> SampleArmFirmware(uint32_t seed) {
  SampleRandom random(0x41524D00ull << 32 | seed);
  constexpr size_t kSize = kSampleArmEnd - kSampleArmStart;
  constexpr size_t kMiniMcuSlot = 0x4000;  // image offset 0x8000: the second controller's image
  constexpr size_t kDataStart = 0x60000;   // strings, fonts and tables up to the end
  std::vector<uint8_t> out;
  out.reserve(kSize);

  // Vector table: stack top, reset handler, then the exception and interrupt handlers (most of
  // them the default handler), 76 entries; zero up to the header at 0x200.
  const uint32_t defaultHandler = kSampleArmStart + 0x208 + 0x40 * random.Below(4);
  PutU32(out, 0x20004000 + 0x400 * random.Below(4));
  PutU32(out, kSampleArmStart + 0x208 + 1);
  for (int i = 2; i < 76; ++i) {
    const bool reserved = (i >= 7 && i <= 10) || i == 13;
    uint32_t handler = defaultHandler;
    if (random.Percent(15)) handler = kSampleArmStart + 0x400 + 0x10 * random.Below(0x3000);
    PutU32(out, reserved ? 0 : handler | 1);
  }
  while (out.size() < 0x208) out.push_back(0);  // 0x200: length and checksum, set at build time

  ArmCodeWriter code(random, out, kSampleArmStart);
  for (uint32_t i = 0; i < 64; ++i)
    code.AddLiteralTarget(kSampleArmStart + kDataStart + 0x40 * random.Below(0x400));
  code.WriteFunctionsUntil(kMiniMcuSlot);
  out.resize(kMiniMcuSlot + 0x800, 0xFF);  // filled by the update from the MiniMCU image
  code.WriteFunctionsUntil(kDataStart);

  std::vector<uint32_t> strings;
  WriteStringTable(random, out, kDataStart + 0x3000, strings, kSampleArmStart);
  WriteLookupTables(out);
  WriteFontTables(random, out, kSize - 0x1000);
  // Initial values of RAM variables, copied at start-up: mostly zero and small numbers.
  while (out.size() < kSize) PutU32(out, random.Percent(60) ? 0 : random.Skewed(0x400));
  out.resize(kSize);
  return out;
}

std::vector<uint8_t> SampleMiniMcuFirmware(uint32_t seed) {
  // 8051-style code: a jump at the reset vector, interrupt vectors, then instructions made of a
  // few common opcodes with their operands, and a RET at the end of each routine.
  SampleRandom random(0x4D494E49ull << 32 | seed);
  std::vector<uint8_t> out;
  out.reserve(kSampleMiniMcuSize);
  const uint16_t main = static_cast<uint16_t>(0x0080 + random.Below(0x40));
  out.insert(out.end(), {0x02, static_cast<uint8_t>(main >> 8), static_cast<uint8_t>(main)});  // LJMP main
  // Interrupt vectors every 8 bytes from 0x03, all unused: RETI.
  while (out.size() < 0x40) out.push_back((out.size() - 3) % 8 == 0 ? 0x32 : 0x00);
  struct Opcode {
    uint8_t code;
    uint8_t operands;
  };
  static constexpr std::array<Opcode, 14> kOpcodes{{{0x74, 1},    // MOV A,#data
                                                    {0xE5, 1},    // MOV A,direct
                                                    {0xF5, 1},    // MOV direct,A
                                                    {0x75, 2},    // MOV direct,#data
                                                    {0x90, 2},    // MOV DPTR,#data16
                                                    {0xE0, 0},    // MOVX A,@DPTR
                                                    {0xF0, 0},    // MOVX @DPTR,A
                                                    {0xA3, 0},    // INC DPTR
                                                    {0x24, 1},    // ADD A,#data
                                                    {0x70, 1},    // JNZ rel
                                                    {0x60, 1},    // JZ rel
                                                    {0x12, 2},    // LCALL addr16
                                                    {0xD2, 1},    // SETB bit
                                                    {0xC2, 1}}};  // CLR bit
  while (out.size() + 4 < kSampleMiniMcuSize) {
    for (uint32_t i = 0, n = 4 + random.Skewed(24); i < n && out.size() + 4 < kSampleMiniMcuSize; ++i) {
      const Opcode &op = kOpcodes[random.Below(kOpcodes.size())];
      out.push_back(op.code);
      if (op.code == 0x12) {
        const uint16_t target = static_cast<uint16_t>(0x40 + random.Below(kSampleMiniMcuSize - 0x40));
        out.push_back(static_cast<uint8_t>(target >> 8));
        out.push_back(static_cast<uint8_t>(target));
      } else {
        for (int k = 0; k < op.operands; ++k) out.push_back(static_cast<uint8_t>(0x80 + random.Skewed(0x80)));
      }
    }
    out.push_back(0x22);  // RET
  }
  out.resize(kSampleMiniMcuSize, 0xFF);
  return out;
}

SampleFirmwareHex MakeSampleFirmwareHex(uint32_t seed) {
  return {EncodeIntelHex(SampleArmFirmware(seed), kSampleArmStart),
          EncodeIntelHex(SampleMiniMcuFirmware(seed), 0)};
}

}  // namespace qm
