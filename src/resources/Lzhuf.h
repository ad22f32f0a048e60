#pragma once
// LZHUF (1988 scheme): LZSS over a 4096-byte window, literals and match lengths coded with an
// adaptive Huffman code, match positions with a fixed prefix code for their upper six bits.
//
// Stored form of a compressed stream (numbers little-endian):
//   0   10 bytes   not interpreted (the encoder here writes zeros)
//   10   4 bytes   S, the decompressed size
//   14  rest       the bit stream, most significant bit of each byte first
//
// Decoding rules shared by both decoder forms:
//   - fewer than 14 bytes of input is a failure (there is no size to go by);
//   - S = 0 gives no output and success;
//   - input bits after the end of the stream read as zero bits, so a truncated or corrupt stream
//     still yields exactly S bytes (of wrong data) - callers check the content;
//   - output stops at exactly S bytes, also when the last match would run past S.
// Every decode has its own model, window and bit buffer: decodes in several threads at once are
// independent.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <vector>

namespace qm {

inline constexpr size_t kLzhufSkippedBytes = 10;
inline constexpr size_t kLzhufHeaderSize = 14;  // skipped bytes + S

// One stream-to-stream decoding task. The streams belong to the caller and must outlive the call.
struct LzhufJob {
  std::istream *source = nullptr;       // positioned at the start of the stored form
  std::ostream *destination = nullptr;  // receives the decompressed bytes
  bool failed = false;                  // set when a write to destination stored less than offered
};

// Decodes the stored form read from job.source into job.destination. Output goes out in chunks;
// a chunk the destination does not take whole sets job.failed, its error state is cleared and
// decoding goes on, so all S bytes are always offered. Returns false when a write failed, when
// source or destination is missing, or when the source holds fewer than 14 bytes; true otherwise.
// The source is read in chunks and may be read past the end of the bit stream.
bool LzhufDecode(LzhufJob &job);

// The same decoding from and to memory. nullopt when `stored` is shorter than 14 bytes, or when
// S bytes cannot be allocated. The output buffer starts at a size bounded by the input's length
// and grows as needed, so a corrupt size field does not reserve gigabytes at once (it still
// yields S bytes in the end; LzhufStoredSize lets a caller refuse an absurd S beforehand).
std::optional<std::vector<uint8_t>> LzhufDecodeBytes(std::span<const uint8_t> stored);

// S from the header, or nullopt when `stored` is shorter than 14 bytes. Lets a caller refuse an
// absurd size before decoding.
std::optional<uint32_t> LzhufStoredSize(std::span<const uint8_t> stored);

// Compresses `data` into the stored form (10 zero bytes, S, the bit stream) with the 1988 scheme's
// own encoder: binary-tree match finder, matches of 3 to 60 bytes, the same adaptive model as the
// decoder. Gives the same stream as the published program. nullopt when data has 2^32 bytes or more.
std::optional<std::vector<uint8_t>> LzhufEncode(std::span<const uint8_t> data);

}  // namespace qm
