#pragma once
// 4 MiB that compress to about 82 %: xorshift64 bytes, and one step in 32 a repeat of 3 to 18
// bytes from up to 4096 back. Mostly literals, so the adaptive code does most of the work: the
// hard case for an LZHUF decoder per output byte. Shared by the decoder's benchmarks.
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> PoorlyCompressible() {
  constexpr size_t kSize = size_t(4) << 20;
  std::vector<uint8_t> out;
  out.reserve(kSize + 32);
  uint64_t x = 0x9E3779B97F4A7C15;
  while (out.size() < kSize) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if ((x & 31) == 0 && out.size() >= 4096) {
      const size_t distance = 1 + (x >> 8) % 4096, length = 3 + (x >> 24) % 16;
      for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    } else {
      out.push_back(static_cast<uint8_t>(x >> 56));
    }
  }
  out.resize(kSize);
  return out;
}
