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
//   - a symbol that needs bits beyond the end of the input is a failure (kTruncated): the stream
//     was cut off, or the input is no stream at all. An encoder pads only the last byte, so a
//     whole stream never needs such bits; bytes after the bit stream are allowed. Decoding stops
//     there, so a corrupt size field never makes the decoder produce more than the input can;
//   - output stops at exactly S bytes, also when the last match would run past S.
// A corrupt stream that does not run out of input still yields S bytes of wrong data: callers
// check the content.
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

// Why a decode failed.
enum class LzhufStatus {
  kOk,
  kNoHeader,     // fewer than 14 bytes (or a job without streams): no size to go by
  kTruncated,    // the input ends before S bytes are decoded: cut off, or not a stream
  kOutOfMemory,  // in memory: the output does not fit
  kWriteFailed,  // stream form: the destination did not take every byte
};

// One stream-to-stream decoding task. The streams belong to the caller and must outlive the call.
struct LzhufJob {
  std::istream *source = nullptr;         // positioned at the start of the stored form
  std::ostream *destination = nullptr;    // receives the decompressed bytes
  bool failed = false;                    // set when a write to destination stored less than offered
  LzhufStatus status = LzhufStatus::kOk;  // the result, also when it is false
};

// Decodes the stored form read from job.source into job.destination. Output goes out in chunks;
// a chunk the destination does not take whole sets job.failed, its error state is cleared and
// decoding goes on, so all S bytes are always offered. Returns true when all S bytes were decoded
// and written; otherwise false, with job.status telling why. A truncated stream leaves the bytes
// of every symbol that lay wholly inside the input in the destination. The source is read in
// chunks and may be read past the end of the bit stream.
bool LzhufDecode(LzhufJob &job);

// The same decoding from and to memory: the S bytes, or nullopt with the reason in *status (when
// given). Memory is taken as output is produced and never beyond what the input can yield, so a
// corrupt size field costs no more than the input's own length warrants; LzhufStoredSize lets a
// caller refuse an absurd S before decoding.
std::optional<std::vector<uint8_t>> LzhufDecodeBytes(std::span<const uint8_t> stored,
                                                     LzhufStatus *status = nullptr);

// S from the header, or nullopt when `stored` is shorter than 14 bytes. Lets a caller refuse an
// absurd size before decoding.
std::optional<uint32_t> LzhufStoredSize(std::span<const uint8_t> stored);

// Compresses `data` into the stored form (10 zero bytes, S, the bit stream) with the 1988 scheme's
// own encoder: binary-tree match finder, matches of 3 to 60 bytes, the same adaptive model as the
// decoder. Gives the same stream as the published program. nullopt when data has 2^32 bytes or more.
std::optional<std::vector<uint8_t>> LzhufEncode(std::span<const uint8_t> data);

}  // namespace qm
