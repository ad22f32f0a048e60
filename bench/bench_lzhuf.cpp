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

#include "PoorlyCompressible.h"
#include "resources/Lzhuf.h"

namespace {

// Reads a whole file from the shared LZHUF test-data folder as raw bytes; an unreadable file
// yields an empty vector.
std::vector<uint8_t> ReadVector(const std::string &name) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/../shared/testdata/lzhuf/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Function-local statics are built once, on the first call, so the two file reads and the 4 MiB
// encode happen outside every timed loop and are shared by all the benchmarks. Any name other than
// "f" or "g" selects the encoded stream, and a failed encode leaves it empty.
const std::vector<uint8_t> &Stored(const std::string &name) {
  static const std::vector<uint8_t> f = ReadVector("f.lzh"), g = ReadVector("g.lzh");
  static const std::vector<uint8_t> big =
      qm::LzhufEncode(PoorlyCompressible()).value_or(std::vector<uint8_t>{});
  return name == "f" ? f : name == "g" ? g : big;
}

void BM_LzhufDecodeBytes(benchmark::State &state, const char *name) {
  const std::vector<uint8_t> &stored = Stored(name);
  // The decoded size comes from the stored header; when there is none, the benchmark is skipped
  // rather than timing a decode of nothing.
  const auto size = qm::LzhufStoredSize(stored);
  if (!size) {
    state.SkipWithError("test vector missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qm::LzhufDecodeBytes(stored));
  // Bytes processed counts decompressed bytes, so throughput is comparable across vectors of
  // different compressibility.
  state.SetBytesProcessed(int64_t(state.iterations()) * *size);
  // Ratio of bit-stream bytes (stored form less its header) to decoded bytes; for example, 600
  // stream bytes that decode to 1,000 bytes give 0.6.
  state.counters["stream/size"] = double(stored.size() - qm::kLzhufHeaderSize) / *size;
}
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, f, "f")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, g, "g")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, poorly_compressible_4MiB, "4MiB")->Unit(benchmark::kMillisecond);

void BM_LzhufDecodeStream(benchmark::State &state) {
  const std::vector<uint8_t> &stored = Stored("g");
  // The bytes are copied into a string once, so each iteration can build a fresh input stream at
  // its start; decoding consumes the stream, and that construction is part of the timed work.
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
  // The encoder is fed the original bytes of f, and throughput is counted on that input size.
  const std::vector<uint8_t> data = ReadVector("f.bin");
  for (auto _ : state) benchmark::DoNotOptimize(qm::LzhufEncode(data));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_LzhufEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
