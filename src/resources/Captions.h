#pragma once
// The main window's caption in the three languages, kept in the program in scrambled form and
// descrambled when a language is selected: a chained XOR with a 31-character key and a 256-byte
// substitution table. For each byte b of the stored form, with k the key character and chain the
// running chain byte: plain = b ^ k ^ chain, then chain = table[b ^ k]. The text ends at the first
// zero byte; texts are GBK bytes.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

inline constexpr size_t kCaptionKeyLength = 31;
inline constexpr uint8_t kCaptionChainStart = 0x5D;
// Stored lengths of the captions for language 0 (Simplified Chinese), 1 (Traditional), 2 (English).
inline constexpr std::array<size_t, 3> kCaptionLengths{101, 97, 77};

extern const char kCaptionKey[32];
extern const std::array<uint8_t, 256> kCaptionTable;

// The text in stored bytes, up to the first zero byte (all of them when there is none).
std::string DescrambleText(std::span<const uint8_t> stored);
// The stored form of a text in `length` bytes (the text cut to fit, zero bytes after it).
std::vector<uint8_t> ScrambleText(std::string_view text, size_t length);
// The stored caption of a language; empty for an index outside 0..2.
std::span<const uint8_t> StoredCaption(int languageIndex);

}  // namespace qm
