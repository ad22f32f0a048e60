// LZHUF figures: in-memory decoding of the picture-sized vector f, the firmware-text vector g and a
// 4 MiB poorly compressible stream made at run time by the encoder (bytes processed = decompressed
// bytes), the stream form on g, and the encoder on f.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "resources/Lzhuf.h"

namespace {

std::vector<uint8_t> ReadVector(const std::string &name) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/../shared/testdata/lzhuf/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 4 MiB that compress to about 82 %: xorshift64 bytes, and one step in 32 a repeat of 3 to 18
// bytes from up to 4096 back. Mostly literals, so the adaptive code does most of the work: the
// hard case for a decoder per output byte.
std::vector<uint8_t> PoorlyCompressible() {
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

const std::vector<uint8_t> &Stored(const std::string &name) {
  static const std::vector<uint8_t> f = ReadVector("f.lzh"), g = ReadVector("g.lzh");
  static const std::vector<uint8_t> big =
      qm::LzhufEncode(PoorlyCompressible()).value_or(std::vector<uint8_t>{});
  return name == "f" ? f : name == "g" ? g : big;
}

void BM_LzhufDecodeBytes(benchmark::State &state, const char *name) {
  const std::vector<uint8_t> &stored = Stored(name);
  const auto size = qm::LzhufStoredSize(stored);
  if (!size) {
    state.SkipWithError("test vector missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qm::LzhufDecodeBytes(stored));
  state.SetBytesProcessed(int64_t(state.iterations()) * *size);
  state.counters["stream/size"] = double(stored.size() - qm::kLzhufHeaderSize) / *size;
}
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, f, "f")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, g, "g")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, poorly_compressible_4MiB, "4MiB")->Unit(benchmark::kMillisecond);

void BM_LzhufDecodeStream(benchmark::State &state) {
  const std::vector<uint8_t> &stored = Stored("g");
  const std::string text(stored.begin(), stored.end());
  const auto size = qm::LzhufStoredSize(stored);
  if (!size) {
    state.SkipWithError("test vector missing");
    return;
  }
  for (auto _ : state) {
    std::istringstream source(text);
    std::ostringstream destination;
    qm::LzhufJob job{&source, &destination};
    benchmark::DoNotOptimize(qm::LzhufDecode(job));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * *size);
}
BENCHMARK(BM_LzhufDecodeStream)->Unit(benchmark::kMillisecond);

void BM_LzhufEncode(benchmark::State &state) {
  const std::vector<uint8_t> data = ReadVector("f.bin");
  for (auto _ : state) benchmark::DoNotOptimize(qm::LzhufEncode(data));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_LzhufEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
