#include "resources/Lzhuf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace qm {

namespace {

// Parameters of the scheme.
constexpr unsigned kWindowSize = 4096;                               // N
constexpr unsigned kMaxMatch = 60;                                   // F
constexpr unsigned kThreshold = 2;                                   // longest match sent as literals
constexpr unsigned kSymbols = 256 - kThreshold + kMaxMatch;          // 314: bytes and match lengths
constexpr unsigned kNodes = 2 * kSymbols - 1;                        // 627
constexpr unsigned kRoot = kNodes - 1;                               // 626
constexpr unsigned kRebuildFrequency = 0x8000;                       // root frequency that halves all
constexpr unsigned kFirstMatchSymbol = 256;                          // symbol of a 3-byte match
constexpr unsigned kMatchBias = kFirstMatchSymbol - kThreshold - 1;  // symbol - bias = length
constexpr unsigned kBlankFill = kWindowSize - kMaxMatch;             // 4036 window bytes start blank

uint32_t LoadU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t LoadBigEndian64(const uint8_t *p) {
#if defined(__GNUC__) || defined(__clang__)
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
#else
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
#endif
}

// The fixed prefix code of the upper six bits of a match position: one code of 3 bits, three of
// 4, eight of 5, twelve of 6, twenty-four of 7 and sixteen of 8, assigned in increasing order.
struct PositionCode {
  std::array<uint8_t, 64> length{};     // code length for each value of the upper six bits
  std::array<uint8_t, 64> code{};       // the code, left-aligned in a byte
  std::array<uint8_t, 256> upper{};     // decoding by the next 8 bits: the upper six bits
  std::array<uint8_t, 256> lengthOf{};  // and the length of their code
};

constexpr PositionCode MakePositionCode() {
  constexpr std::array<unsigned, 9> codesOfLength{0, 0, 0, 1, 3, 8, 12, 24, 16};
  PositionCode t{};
  unsigned value = 0, next = 0;
  for (unsigned length = 3; length <= 8; ++length) {
    for (unsigned k = 0; k < codesOfLength[length]; ++k, ++value) {
      t.length[value] = static_cast<uint8_t>(length);
      t.code[value] = static_cast<uint8_t>(next);
      const unsigned span = 1u << (8 - length);
      for (unsigned b = 0; b < span; ++b) {
        t.upper[next + b] = static_cast<uint8_t>(value);
        t.lengthOf[next + b] = static_cast<uint8_t>(length);
      }
      next += span;
    }
  }
  return t;
}

constexpr PositionCode kPositionCode = MakePositionCode();
static_assert(kPositionCode.code[63] == 0xFF && kPositionCode.length[63] == 8, "complete code");

// The adaptive Huffman model shared by encoder and decoder.
//
// Nodes sit at positions 0..626 in order of non-decreasing frequency (the root last); the two
// children of an internal node are the adjacent positions son, son + 1. A leaf's son is its symbol
// plus kNodes. parent[] maps a position to its parent's position and, at kNodes + symbol, a symbol
// to its leaf's position. A code has at most 21 bits: a leaf at depth d needs a root frequency of
// at least Fibonacci(d + 2), and the root never exceeds 0x8000.
class HuffmanModel {
 public:
  void Reset() {
    for (unsigned i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = static_cast<uint16_t>(i + kNodes);
      parent_[i + kNodes] = static_cast<uint16_t>(i);
    }
    for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = static_cast<uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
    }
    for (unsigned i = kNodes; i < kNodes + kSentinels; ++i) freq_[i] = 0xFFFF;  // ends every scan
    parent_[kRoot] = 0;
  }

  // The code of `symbol`, read from its leaf up to the root: bit 0 is the last bit sent.
  uint32_t Code(unsigned symbol, unsigned &length) const {
    uint32_t code = 0;
    unsigned bits = 0;
    unsigned node = parent_[symbol + kNodes];
    do {
      code |= uint32_t(node & 1) << bits;
      ++bits;
      node = parent_[node];
    } while (node != kRoot);
    length = bits;
    return code;
  }

  // The scheme's update for one occurrence of `symbol`: from its leaf up to the root, increment
  // each node; a node whose old frequency f is shared by later positions first moves (with its
  // subtree) to the last position of frequency f, so that the order stays sorted.
  void Update(unsigned symbol) {
    if (freq_[kRoot] == kRebuildFrequency) Rebuild();
    UpdateFrom(parent_[symbol + kNodes]);
  }

  // The decoder's table of the first kTableBits bits of a code (the encoder does without): makes
  // it and keeps it up to date from now on.
  void KeepDecodeTable() {
    table_ = true;
    FillTable();
  }

  // Takes one symbol's code from the top of `bits` (at least 21 valid bits), sets `used` to its
  // length and updates the model as Update() does. Walks the tree bit by bit until
  // KeepDecodeTable().
  //
  // The table gives the positions the first kTableBits bits lead through, so most codes cost one
  // lookup instead of a chain of dependent loads; longer codes go on bit by bit. The update then
  // goes back up through the noted positions, without waiting for parent_ loads, for as long as
  // no node moves (a node that keeps its position keeps its parent); above a node that moves, the
  // path again comes from the table where it holds it (UpdateFrom).
  unsigned DecodeAndUpdate(uint64_t bits, unsigned &used) {
    // No table yet, or the walk needs the tree as it is before the rebuild.
    if (!table_ || freq_[kRoot] == kRebuildFrequency) {
      size_t node = son_[kRoot];
      unsigned n = 0;
      while (node < kNodes) {
        node = son_[node + (bits >> 63)];
        bits <<= 1;
        ++n;
      }
      used = n;
      Update(static_cast<unsigned>(node - kNodes));
      return static_cast<unsigned>(node - kNodes);
    }
    uint16_t path[kMaxDepth];  // the positions walked through, root excluded
    const size_t index = size_t(bits >> (64 - kTableBits));
    std::memcpy(path, tablePath_[index], sizeof tablePath_[index]);
    unsigned depth = tableDepth_[index];
    size_t node = son_[tableEnd_[index]];
    if (node < kNodes) {  // a code longer than the table's bits
      bits <<= kTableBits;
      do {
        const size_t bit = size_t(bits >> 63);
        // son_[node + bit], addressed as (son_ + bit)[node]: the bit joins the base, off the chain
        // of dependent loads, and each level costs one load.
        const uint16_t *row = son_ + bit;
#if defined(__GNUC__) || defined(__clang__)
        asm("" : "+r"(row));  // keeps the compiler from folding the bit back into the index
#endif
        path[depth++] = static_cast<uint16_t>(node + bit);
        node = row[node];
        bits <<= 1;
      } while (node < kNodes);
    }
    used = depth;
    // Back up: no node below the first that moves shares its frequency with the next position
    // (a node's neighbour at position + 1 is never on the same path: an ancestor has a larger
    // frequency, a descendant a smaller one), so these increments are the bottom-up update's.
    for (const uint16_t *last = path + depth; last != path;) {
      const size_t position = *--last;
      const unsigned f = freq_[position];
      if (freq_[position + 1] == f) {
        UpdateFrom(position);
        return static_cast<unsigned>(node - kNodes);
      }
      freq_[position] = static_cast<uint16_t>(f + 1);
    }
    ++freq_[kRoot];
    return static_cast<unsigned>(node - kNodes);
  }

 private:
  static constexpr unsigned kTableBits = 8;

  // The whole table anew from the tree.
  void FillTable() {
    std::memset(shallow_, 0, sizeof shallow_);
    std::memset(depthOf_, 0, sizeof depthOf_);
    uint16_t path[kTableBits] = {};
    for (unsigned bit = 0; bit < 2; ++bit) {
      path[0] = static_cast<uint16_t>(son_[kRoot] + bit);
      FillBelow(path, 1, bit);
    }
  }

  // The table entries whose bits begin with `code` (`depth` bits, 1 to kTableBits), which lead
  // through path[0..depth-1]: the positions each entry's further bits lead through, up to a leaf
  // or kTableBits deep.
  void FillBelow(uint16_t *path, unsigned depth, unsigned code) {
    const size_t position = path[depth - 1];
    const size_t son = son_[position];
    if (depth < kTableBits) shallow_[position] = 1;
    entryOf_[position] = static_cast<uint8_t>(code << (kTableBits - depth));
    depthOf_[position] = static_cast<uint8_t>(depth);
    if (son >= kNodes || depth == kTableBits) {
      const unsigned first = code << (kTableBits - depth), end = (code + 1) << (kTableBits - depth);
      for (unsigned index = first; index < end; ++index) {
        std::memcpy(tablePath_[index], path, sizeof tablePath_[index]);
        tableDepth_[index] = static_cast<uint8_t>(depth);
        tableEnd_[index] = static_cast<uint16_t>(position);
      }
      return;
    }
    for (unsigned bit = 0; bit < 2; ++bit) {
      path[depth] = static_cast<uint16_t>(son + bit);
      FillBelow(path, depth + 1, code << 1 | bit);
    }
  }

  // After the contents of `position` changed between a leaf and a subtree, or one subtree and
  // another: the table entries that walk through it (when it lies above the table's last level).
  // Entries that end at a position read its contents when used, so nothing else goes stale.
  void PositionChanged(size_t position) {
    // Only a position that some entry walked through can lie that high: it was marked then (the
    // mark may be out of date the other way, which the walk up finds).
    if (!shallow_[position]) return;
    unsigned depth = depthOf_[position], code = 0;
    if (HoldsPathTo(position)) {  // the table gives its code without a walk up the tree
      code = entryOf_[position] >> (kTableBits - depth);
    } else {
      depth = 0;
      for (size_t node = position; node != kRoot && depth < kTableBits; node = parent_[node])
        code |= unsigned(node - son_[parent_[node]]) << depth++;
    }
    if (depth >= kTableBits) {
      shallow_[position] = 0;  // gone deeper; a subtree moving up through it marks it again
      return;
    }
    // The entries' first depth positions (position's own path) are still right.
    uint16_t path[kTableBits];
    std::memcpy(path, tablePath_[code << (kTableBits - depth)], sizeof path);
    FillBelow(path, depth, code);
  }

  // Whether the table holds the path from the root to `position`: a position that a fill met,
  // and where it met it still (the marks of positions that went elsewhere since are out of date;
  // the table itself is kept right, up to each entry's depth).
  bool HoldsPathTo(size_t position) const {
    const unsigned depth = depthOf_[position], entry = entryOf_[position];
    return depth != 0 && depth <= tableDepth_[entry] && tablePath_[entry][depth - 1] == position;
  }

  // The scheme's update from `node` up (node's descendants on the path are done).
  void UpdateFrom(size_t node) {
    do {
      const unsigned f = freq_[node];
      size_t top = node;
      if (freq_[node + 1] == f) {
        top = LastOfFrequency(node + 1, f);
        const size_t a = son_[node], b = son_[top];
        son_[node] = static_cast<uint16_t>(b);
        son_[top] = static_cast<uint16_t>(a);
        parent_[a] = static_cast<uint16_t>(top);
        if (a < kNodes) parent_[a + 1] = static_cast<uint16_t>(top);
        parent_[b] = static_cast<uint16_t>(node);
        if (b < kNodes) parent_[b + 1] = static_cast<uint16_t>(node);
        if (table_ && (a < kNodes || b < kNodes)) {  // a subtree moved
          PositionChanged(node);
          PositionChanged(top);
        }
      }
      freq_[top] = static_cast<uint16_t>(f + 1);
      node = parent_[top];
      if (table_ && TakePathFromTable(node)) return;
    } while (node != 0);  // the root's parent entry is 0, and position 0 always holds a leaf
  }

  // Where the table holds the path from the root to `node`: goes back up through it as
  // DecodeAndUpdate does, instead of by a chain of parent_ loads, and returns true when done (the
  // root included); false with `node` at the first position to move when one does, or unchanged
  // when the table does not hold its path.
  bool TakePathFromTable(size_t &node) {
    if (!HoldsPathTo(node)) return false;
    const unsigned depth = depthOf_[node];
    const uint16_t *path = tablePath_[entryOf_[node]];
    for (const uint16_t *last = path + depth; last != path;) {
      const size_t position = *--last;
      const unsigned f = freq_[position];
      if (freq_[position + 1] == f) {
        node = position;
        return false;
      }
      freq_[position] = static_cast<uint16_t>(f + 1);
    }
    ++freq_[kRoot];
    return true;
  }

  // The last position from `from` on with frequency f, given that `from` has it. Compares sixteen
  // frequencies at a time where SSE2 is at hand, so that the usual runs of equal frequencies
  // (a few to a dozen positions) end in one step and the loop's exit is well predicted; the
  // sentinels end the search.
  size_t LastOfFrequency(size_t from, unsigned f) const {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i pattern = _mm_set1_epi16(static_cast<short>(f));
    for (size_t top = from;; top += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&freq_[top + 1]));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&freq_[top + 9]));
      const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(a, pattern))) |
                            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(b, pattern))) << 16;
      if (same != 0xFFFFFFFFu) return top + size_t(std::countr_one(same)) / 2;
    }
#else
    while (freq_[from + 1] == f) ++from;
    return from;
#endif
  }

  // Halves every leaf frequency (rounding up) and builds the internal nodes anew in the scheme's
  // order: node k joins positions 2(k - 314) and 2(k - 314) + 1 and is inserted after every node
  // of no greater frequency.
  void Rebuild() {
    unsigned j = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
      if (son_[i] >= kNodes) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        ++j;
      }
    }
    for (unsigned i = 0, k = kSymbols; k < kNodes; i += 2, ++k) {
      const unsigned f = freq_[i] + freq_[i + 1];
      unsigned at = k;
      while (f < freq_[at - 1]) --at;
      std::memmove(&freq_[at + 1], &freq_[at], (k - at) * sizeof(freq_[0]));
      std::memmove(&son_[at + 1], &son_[at], (k - at) * sizeof(son_[0]));
      freq_[at] = static_cast<uint16_t>(f);
      son_[at] = static_cast<uint16_t>(i);
    }
    for (unsigned i = 0; i < kNodes; ++i) {
      const unsigned s = son_[i];
      parent_[s] = static_cast<uint16_t>(i);
      if (s < kNodes) parent_[s + 1] = static_cast<uint16_t>(i);
    }
    if (table_) FillTable();
  }

  static constexpr unsigned kMaxDepth = 21;   // longest code, see above
  static constexpr unsigned kSentinels = 16;  // above every real frequency; one compare's width
  uint16_t freq_[kNodes + kSentinels];
  uint16_t son_[kNodes];
  uint16_t parent_[kNodes + kSymbols];
  bool table_ = false;
  // For each value of the first kTableBits bits of a code: the positions they lead through, from
  // the root's child down, and how many (fewer than kTableBits where they reach a leaf).
  uint16_t tablePath_[1 << kTableBits][kTableBits];
  uint8_t tableDepth_[1 << kTableBits];
  uint16_t tableEnd_[1 << kTableBits];  // the last of them, apart: the walk goes on from there
  // Positions that a fill found above the table's last level (every such position is marked; a
  // mark lasts until the next whole fill, also where the position has gone deeper since).
  uint8_t shallow_[kNodes];
  // For positions a fill met: the first entry whose path passes through it, and its depth there
  // (0 for positions no fill met).
  uint8_t entryOf_[kNodes];
  uint8_t depthOf_[kNodes];
};

// ---- Decoder ----

// Input bits, most significant first. Bytes past the end of the input read as zeros, so that a
// symbol can always be looked up in one piece; the reader counts them and tells when a consumed
// bit was one of them. Source supplies further chunks of input:
// bool Next(const uint8_t *&p, const uint8_t *&end).
template <class Source>
class BitReader {
 public:
  BitReader(const uint8_t *p, const uint8_t *end, Source &source) : p_(p), end_(end), source_(source) {}

  // At least 56 valid bits at the top of Bits() (and never more than 63, which the shift by the
  // count below needs). A symbol takes at most 21 + 14 bits. False when a bit consumed so far lay
  // beyond the end of the input: the stream was cut off, or is no stream.
  bool Refill() {
    if (end_ - p_ >= 8) {
      // Loads 8 bytes and keeps the whole ones that fit; bits below the count are the following
      // input bits, which the next load writes again in the same place.
      bits_ |= LoadBigEndian64(p_) >> count_;
      p_ += (63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    return RefillSlowly();
  }
  // Whether a consumed bit lay beyond the end of the input. The added zero bits are the last ones
  // in the buffer, so one of them has been consumed exactly when fewer bits are left than were added.
  bool Overrun() const { return count_ < zeroBits_; }
  uint64_t Bits() const { return bits_; }
  void Consume(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }

 private:
  bool RefillSlowly() {
    if (Overrun()) return false;
    while (count_ < 56) {
      uint64_t byte = 0;
      if (p_ != end_ || source_.Next(p_, end_))
        byte = *p_++;
      else
        zeroBits_ += 8;
      bits_ |= byte << (56 - count_);
      count_ += 8;
    }
    return true;
  }

  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned zeroBits_ = 0;  // zero bits added past the end of the input (fast refills add none)
  const uint8_t *p_;
  const uint8_t *end_;
  Source &source_;
};

struct NoMoreInput {
  bool Next(const uint8_t *&, const uint8_t *&) { return false; }
};

class StreamInput {
 public:
  explicit StreamInput(std::istream &in) : in_(in), buffer_(new uint8_t[kChunk]) {}
  bool Next(const uint8_t *&p, const uint8_t *&end) {
    if (ended_) return false;
    std::streamsize got = 0;
    try {
      in_.read(reinterpret_cast<char *>(buffer_.get()), kChunk);
      got = in_.gcount();
    } catch (...) {  // a stream that throws on failure: what it gave is all there is
      got = 0;
    }
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    p = buffer_.get();
    end = p + got;
    return true;
  }

 private:
  // Small chunks: a short run pays for every fresh page of memory more than for a few more reads.
  static constexpr std::streamsize kChunk = 1 << 14;
  std::istream &in_;
  std::unique_ptr<uint8_t[]> buffer_;  // not cleared: read() fills what is used
  bool ended_ = false;
};

// The window before the first output byte: distance d back from output byte 0 reads window
// position 4036 - d mod 4096, blank for the first 4036 positions and zero for the 60 that the
// scheme never fills before use.
uint8_t HistoryByte(int64_t index) {
  return index >= -int64_t(kBlankFill) ? 0x20 : 0x00;
}

// Output space beyond the current position that a symbol may write: a match copy (CopyMatch)
// writes up to 64 bytes.
constexpr size_t kSlack = 64;

// Sinks keep at least kSlack writable bytes after `out` while out < Limit(), and at least
// min(produced, 4096) output bytes before it.
class VectorSink {
 public:
  VectorSink(std::vector<uint8_t> &v, uint32_t size, size_t initial) : v_(v), size_(size) {
    v_.resize(std::min<size_t>(size, initial) + kSlack);
  }
  uint8_t *Start() { return v_.data(); }
  uint8_t *Limit() { return v_.data() + v_.size() - kSlack; }
  uint8_t *MakeRoom(uint8_t *out) {
    const size_t used = static_cast<size_t>(out - v_.data());
    v_.resize(std::min<size_t>(size_, 2 * used) + kSlack);
    return v_.data() + used;
  }
  void Finish(uint8_t *out) { v_.resize(static_cast<size_t>(out - v_.data())); }

 private:
  std::vector<uint8_t> &v_;
  uint32_t size_;
};

// Collects output in a buffer whose first 4096 bytes are the window; when it fills, sends the new
// bytes to the stream and moves the last 4096 to the front.
class StreamSink {
 public:
  StreamSink(std::ostream &out, bool &failed)
      : out_(out), failed_(failed), buffer_(new uint8_t[kWindowSize + kChunk + kSlack]) {}
  uint8_t *Start() { return buffer_.get() + kWindowSize; }
  uint8_t *Limit() { return buffer_.get() + kWindowSize + kChunk; }
  uint8_t *MakeRoom(uint8_t *out) {
    Send(out);
    std::memmove(buffer_.get(), out - kWindowSize, kWindowSize);
    return Start();
  }
  void Finish(uint8_t *out) { Send(out); }

 private:
  void Send(const uint8_t *out) {
    const auto n = static_cast<std::streamsize>(out - Start());
    bool ok = false;
    try {
      ok = static_cast<bool>(out_.write(reinterpret_cast<const char *>(Start()), n));
    } catch (...) {
      ok = false;
    }
    if (!ok) {
      failed_ = true;
      out_.clear();  // every later chunk is offered as well
    }
  }

  // Large chunks: the file system takes a few large writes for less than many small ones, more
  // than the buffer's fresh pages cost (a 672 KB output: 0.1 ms less in 128 KiB pieces than in
  // 32 KiB ones, the whole decode taking 2.5 ms).
  static constexpr size_t kChunk = 1 << 17;
  std::ostream &out_;
  bool &failed_;
  std::unique_ptr<uint8_t[]> buffer_;  // not cleared: every byte sent or kept was decoded first
};

uint64_t LoadLittleEndian64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native != std::endian::little) {
    v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  }
  return v;
}

void StoreLittleEndian64(uint8_t *p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

void Copy8(uint8_t *to, const uint8_t *from) {
  std::memcpy(to, from, 8);
}

// Copies a match of `length` bytes (at most 60) from `distance` (1..4096) bytes back, in 8-byte
// steps; the last step may write up to 7 bytes more, which the slack takes. Short matches, the
// common case, take two unconditional steps. From 8 bytes back on, a step reads finished bytes
// (earlier steps or older output). Shorter periods are built in a register from one period,
// rotated to where each step starts: reading back bytes that the previous step has just stored,
// at another offset, would stall on every step.
inline void CopyMatch(uint8_t *out, unsigned distance, unsigned length) {
  if (distance >= 8) {
    const uint8_t *from = out - distance;
    Copy8(out, from);
    Copy8(out + 8, from + 8);
    for (unsigned k = 16; k < length; k += 8) Copy8(out + k, from + k);
    return;
  }
  struct ShortPeriod {
    uint64_t mask;     // the period's bytes
    uint64_t spread;   // repeats them over 8 bytes by multiplication
    unsigned advance;  // 8 mod the period: where the next step starts within the period
  };
  static constexpr ShortPeriod kShort[8] = {
      {0, 0, 0},
      {0xFF, 0x0101010101010101, 0},
      {0xFFFF, 0x0001000100010001, 0},
      {0xFFFFFF, 0x0001000001000001, 2},
      {0xFFFFFFFF, 0x0000000100000001, 0},
      {0xFFFFFFFFFF, 0x0000010000000001, 3},
      {0xFFFFFFFFFFFF, 0x0001000000000001, 2},
      {0xFFFFFFFFFFFFFF, 0x0100000000000001, 1},
  };
  const ShortPeriod &p = kShort[distance];
  const unsigned right = 8 * p.advance, left = 8 * distance - right;
  uint64_t period = LoadLittleEndian64(out - distance) & p.mask;
  const auto rotate = [&] { period = ((period >> right) | (period << left)) & p.mask; };
  StoreLittleEndian64(out, period * p.spread);
  rotate();
  StoreLittleEndian64(out + 8, period * p.spread);
  for (unsigned k = 16; k < length; k += 8) {
    rotate();
    StoreLittleEndian64(out + k, period * p.spread);
  }
}

// Symbols decoded by walking the tree before the decoder's table is made. The first symbols of a
// stream meet a nearly flat tree (every frequency 1) in which nearly every update moves subtrees
// near the root, and each such move would rewrite much of the table: in a stream of a hundred
// bytes that upkeep was half of all the decoding work.
constexpr unsigned kSymbolsBeforeTable = 256;

// Decodes `size` bytes into the sink. False when the input ends first (a symbol needs bits beyond
// it); the sink then holds the bytes of every symbol that lay wholly inside the input.
template <class Source, class Sink>
bool DecodeBody(BitReader<Source> &in, Sink &sink, uint32_t size) {
  auto model = std::make_unique<HuffmanModel>();
  model->Reset();
  unsigned untilTable = kSymbolsBeforeTable;
  uint8_t *out = sink.Start();
  uint8_t *limit = sink.Limit();
  uint32_t produced = 0;
  unsigned last = 0;  // bytes of the last symbol
  while (produced < size) {
    // A refill before every symbol: far from the end of the input it is a few instructions and no
    // branch that depends on the bits, which costs less than asking whether one is needed.
    if (!in.Refill()) {  // the last symbol ran past the end of the input
      sink.Finish(out - last);
      return false;
    }
    if (out >= limit) {
      out = sink.MakeRoom(out);
      limit = sink.Limit();
    }
    uint64_t bits = in.Bits();
    unsigned used;
    const unsigned symbol = model->DecodeAndUpdate(bits, used);
    if (untilTable != 0 && --untilTable == 0) model->KeepDecodeTable();
    if (symbol < kFirstMatchSymbol) {
      in.Consume(used);
      *out++ = static_cast<uint8_t>(symbol);
      ++produced;
      last = 1;
      continue;
    }
    // Position: the next 8 bits give the upper six bits and the code length l; l + 6 bits in all.
    bits <<= used;
    const unsigned next14 = static_cast<unsigned>(bits >> 50);
    const unsigned first8 = next14 >> 6;
    const unsigned length = kPositionCode.lengthOf[first8];
    const unsigned lower = (next14 >> (8 - length)) & 63;
    in.Consume(used + length + 6);
    const unsigned distance = (unsigned(kPositionCode.upper[first8]) << 6 | lower) + 1;  // 1..4096
    const unsigned n = std::min(symbol - kMatchBias, size - produced);
    if (distance <= produced) {
      CopyMatch(out, distance, n);
    } else {  // reaches back before the first output byte
      for (unsigned k = 0; k < n; ++k) {
        const int64_t index = int64_t(produced) + k - distance;
        out[k] = index < 0 ? HistoryByte(index) : out[int64_t(k) - distance];
      }
    }
    out += n;
    produced += n;
    last = n;
  }
  if (in.Overrun()) {
    sink.Finish(out - last);
    return false;
  }
  sink.Finish(out);
  return true;
}

}  // namespace

std::optional<uint32_t> LzhufStoredSize(std::span<const uint8_t> stored) {
  if (stored.size() < kLzhufHeaderSize) return std::nullopt;
  return LoadU32(stored.data() + kLzhufSkippedBytes);
}

std::optional<std::vector<uint8_t>> LzhufDecodeBytes(std::span<const uint8_t> stored, LzhufStatus *status) {
  LzhufStatus ignored;
  LzhufStatus &result = status ? *status : ignored;
  result = LzhufStatus::kOk;
  const auto size = LzhufStoredSize(stored);
  if (!size) {
    result = LzhufStatus::kNoHeader;
    return std::nullopt;
  }
  std::vector<uint8_t> output;
  if (*size == 0) return output;
  const std::span<const uint8_t> stream = stored.subspan(kLzhufHeaderSize);
  NoMoreInput none;
  BitReader<NoMoreInput> in(stream.data(), stream.data() + stream.size(), none);
  // No symbol yields more than 6 bytes a bit (a literal takes at least 1 bit, a match of at most
  // 60 bytes at least 10), so the input bounds what it can produce, whatever S says.
  const size_t yield = std::min<size_t>(stream.size(), SIZE_MAX / 64) * 8 * 6 + kMaxMatch;
  try {
    VectorSink sink(output, *size, yield);
    if (!DecodeBody(in, sink, *size)) {
      result = LzhufStatus::kTruncated;
      return std::nullopt;
    }
  } catch (const std::bad_alloc &) {
    result = LzhufStatus::kOutOfMemory;
    return std::nullopt;
  } catch (const std::length_error &) {
    result = LzhufStatus::kOutOfMemory;
    return std::nullopt;
  }
  return output;
}

bool LzhufDecode(LzhufJob &job) {
  job.failed = false;
  job.status = LzhufStatus::kNoHeader;
  if (!job.source || !job.destination) return false;
  uint8_t header[kLzhufHeaderSize];
  std::streamsize got = 0;
  try {
    job.source->read(reinterpret_cast<char *>(header), kLzhufHeaderSize);
    got = job.source->gcount();
  } catch (...) {
    got = 0;
  }
  if (got != static_cast<std::streamsize>(kLzhufHeaderSize)) return false;
  job.status = LzhufStatus::kOk;
  const uint32_t size = LoadU32(header + kLzhufSkippedBytes);
  if (size == 0) return true;
  StreamInput source(*job.source);
  BitReader<StreamInput> in(nullptr, nullptr, source);
  StreamSink sink(*job.destination, job.failed);
  if (!DecodeBody(in, sink, size))
    job.status = LzhufStatus::kTruncated;
  else if (job.failed)
    job.status = LzhufStatus::kWriteFailed;
  return job.status == LzhufStatus::kOk;
}

// ---- Encoder ----

namespace {

// MSB-first bit output, padded with zero bits to a whole byte at the end.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}
  void Put(uint32_t value, unsigned n) {  // the low n bits of value, n <= 32
    acc_ = acc_ << n | (value & ((uint64_t(1) << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }
  void Flush() {
    if (count_) out_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
    count_ = 0;
  }

 private:
  std::vector<uint8_t> &out_;
  uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// The scheme's LZSS match finder: one binary search tree of window positions per first byte,
// ordered by the 60 bytes that start there. Inserting a position finds the longest match among
// the nodes passed on the way down (the nearest one when several are equally long) and puts the
// new position in the place of an equal string.
class MatchTree {
 public:
  static constexpr unsigned kNil = kWindowSize;

  MatchTree() {
    for (unsigned i = kWindowSize + 1; i <= kWindowSize + 256; ++i) right_[i] = kNil;
    for (unsigned i = 0; i < kWindowSize; ++i) up_[i] = kNil;
  }

  // text: kWindowSize + kMaxMatch - 1 bytes, the last 59 mirroring the first 59.
  void Insert(const uint8_t *text, unsigned r) {
    const uint8_t *key = text + r;
    int cmp = 1;
    unsigned p = kWindowSize + 1 + key[0];
    right_[r] = left_[r] = kNil;
    matchLength = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right_[p] == kNil) {
          right_[p] = static_cast<uint16_t>(r);
          up_[r] = static_cast<uint16_t>(p);
          return;
        }
        p = right_[p];
      } else {
        if (left_[p] == kNil) {
          left_[p] = static_cast<uint16_t>(r);
          up_[r] = static_cast<uint16_t>(p);
          return;
        }
        p = left_[p];
      }
      unsigned i = 1;
      for (; i < kMaxMatch; ++i) {
        cmp = int(key[i]) - int(text[p + i]);
        if (cmp != 0) break;
      }
      if (i > kThreshold) {
        const unsigned position = ((r - p) & (kWindowSize - 1)) - 1;
        if (i > matchLength) {
          matchPosition = position;
          matchLength = i;
          if (i >= kMaxMatch) break;
        } else if (i == matchLength && position < matchPosition) {
          matchPosition = position;
        }
      }
    }
    // A full-length match: r takes p's place in the tree.
    up_[r] = up_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    up_[left_[p]] = static_cast<uint16_t>(r);
    up_[right_[p]] = static_cast<uint16_t>(r);
    if (right_[up_[p]] == p)
      right_[up_[p]] = static_cast<uint16_t>(r);
    else
      left_[up_[p]] = static_cast<uint16_t>(r);
    up_[p] = kNil;
  }

  void Delete(unsigned p) {
    if (up_[p] == kNil) return;
    unsigned q;
    if (right_[p] == kNil) {
      q = left_[p];
    } else if (left_[p] == kNil) {
      q = right_[p];
    } else {
      q = left_[p];
      if (right_[q] != kNil) {
        do q = right_[q];
        while (right_[q] != kNil);
        right_[up_[q]] = left_[q];
        up_[left_[q]] = up_[q];
        left_[q] = left_[p];
        up_[left_[p]] = static_cast<uint16_t>(q);
      }
      right_[q] = right_[p];
      up_[right_[p]] = static_cast<uint16_t>(q);
    }
    up_[q] = up_[p];
    if (right_[up_[p]] == p)
      right_[up_[p]] = static_cast<uint16_t>(q);
    else
      left_[up_[p]] = static_cast<uint16_t>(q);
    up_[p] = kNil;
  }

  unsigned matchLength = 0;
  unsigned matchPosition = 0;  // distance - 1

 private:
  // Positions 0..4095 are nodes, 4096 is "none", 4097 + b is the root of the tree for byte b.
  uint16_t left_[kWindowSize + 257]{};
  uint16_t right_[kWindowSize + 257]{};
  uint16_t up_[kWindowSize + 257]{};
};

struct EncoderState {
  HuffmanModel model;
  MatchTree tree;
  uint8_t text[kWindowSize + kMaxMatch - 1]{};
};

}  // namespace

std::optional<std::vector<uint8_t>> LzhufEncode(std::span<const uint8_t> data) {
  if (data.size() > 0xFFFFFFFFu) return std::nullopt;
  std::vector<uint8_t> out(kLzhufHeaderSize, 0);
  const auto size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out[kLzhufSkippedBytes + i] = static_cast<uint8_t>(size >> (8 * i));
  if (size == 0) return out;
  out.reserve(kLzhufHeaderSize + data.size() / 2 + 64);

  auto state = std::make_unique<EncoderState>();
  HuffmanModel &model = state->model;
  MatchTree &tree = state->tree;
  uint8_t *text = state->text;
  model.Reset();
  BitWriter writer(out);
  const auto putSymbol = [&](unsigned symbol) {
    unsigned length;
    const uint32_t code = model.Code(symbol, length);
    writer.Put(code, length);
    model.Update(symbol);
  };

  // Window: blanks, then the first (up to) 60 input bytes as the look-ahead at r.
  std::memset(text, 0x20, kBlankFill);
  size_t next = 0;
  unsigned s = 0, r = kBlankFill, ahead = 0;
  while (ahead < kMaxMatch && next < data.size()) text[r + ahead++] = data[next++];
  for (unsigned i = 1; i <= kMaxMatch; ++i) tree.Insert(text, r - i);
  tree.Insert(text, r);
  do {
    unsigned length = std::min(tree.matchLength, ahead);
    if (length <= kThreshold) {
      length = 1;
      putSymbol(text[r]);
    } else {
      putSymbol(length + kMatchBias);
      const unsigned position = tree.matchPosition;
      const unsigned upper = position >> 6;
      const unsigned codeLength = kPositionCode.length[upper];
      writer.Put(kPositionCode.code[upper] >> (8 - codeLength), codeLength);
      writer.Put(position & 63, 6);
    }
    // Slide the window by the bytes just coded, reading new input into the look-ahead.
    unsigned i = 0;
    for (; i < length && next < data.size(); ++i) {
      tree.Delete(s);
      const uint8_t c = data[next++];
      text[s] = c;
      if (s < kMaxMatch - 1) text[s + kWindowSize] = c;
      s = (s + 1) & (kWindowSize - 1);
      r = (r + 1) & (kWindowSize - 1);
      tree.Insert(text, r);
    }
    for (; i < length; ++i) {  // input exhausted: the look-ahead shrinks
      tree.Delete(s);
      s = (s + 1) & (kWindowSize - 1);
      r = (r + 1) & (kWindowSize - 1);
      if (--ahead) tree.Insert(text, r);
    }
  } while (ahead > 0);
  writer.Flush();
  return out;
}

}  // namespace qm
