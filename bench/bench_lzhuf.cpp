// LZHUF figures: in-memory decoding of the picture-sized vector f and the firmware-text vector g
// (bytes processed = decompressed bytes), the stream form on g, and the encoder on f.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "resources/Lzhuf.h"

namespace {

std::vector<uint8_t> ReadVector(const std::string &name) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/../shared/testdata/lzhuf/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_LzhufDecodeBytes(benchmark::State &state, const char *file) {
  const std::vector<uint8_t> stored = ReadVector(file);
  const auto size = qm::LzhufStoredSize(stored);
  if (!size) {
    state.SkipWithError("test vector missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(qm::LzhufDecodeBytes(stored));
  state.SetBytesProcessed(int64_t(state.iterations()) * *size);
}
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, f, "f.lzh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzhufDecodeBytes, g, "g.lzh")->Unit(benchmark::kMillisecond);

void BM_LzhufDecodeStream(benchmark::State &state) {
  const std::vector<uint8_t> stored = ReadVector("g.lzh");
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
