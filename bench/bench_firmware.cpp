// Firmware update figures: building the image from the carried entries (LZHUF decode of both
// texts, Intel HEX loading, masking, checksum), and the whole transfer of a 0x74800-byte image to a
// virtual instrument that takes every block at once (the program's own overhead, no USB time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "firmware/CarriedFirmware.h"
#include "firmware/FirmwareTransfer.h"
#include "firmware/SampleFirmware.h"
#include "instrument/VirtualInstrument.h"
#include "link/Commands.h"
#include "link/InstrumentLink.h"
#include "resources/Lzhuf.h"
#include "resources/ResourceContainer.h"

namespace {

using namespace std::chrono_literals;

// Entries 3 and 4 as the build makes them: the sample firmware's HEX texts, LZHUF-compressed.
qm::ResourceReader CarriedEntries() {
  static const auto entries = [] {
    const qm::SampleFirmwareHex hex = qm::MakeSampleFirmwareHex(738);
    const auto pack = [](const std::string &text) {
      return *qm::LzhufEncode(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    };
    return std::pair(pack(hex.arm), pack(hex.miniMcu));
  }();
  return [](int32_t index) {
    if (index == qm::kResourceArmFirmware) return entries.first;
    if (index == qm::kResourceMiniMcuFirmware) return entries.second;
    return std::vector<uint8_t>();
  };
}

const qm::ImageKey kKey{0x3C, 0xA7, 0x51, 0x0E, 0x92, 0x6B, 0xD4, 0x18, 0x7F, 0x25, 0xE0, 0x49};

void BM_BuildImageFromCarriedEntries(benchmark::State &state) {
  const qm::ResourceReader reader = CarriedEntries();
  for (auto _ : state) {
    auto image = qm::BuildCarriedFirmware(reader, kKey);
    if (!image) state.SkipWithError("the image could not be built");
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel("decode + HEX + checksum, 0x74800-byte firmware");
}
BENCHMARK(BM_BuildImageFromCarriedEntries)->Unit(benchmark::kMillisecond);

// Claims the instrument again after it has restarted.
bool Reclaim(qm::InstrumentLink &link, qm::instrument::VirtualInstrument &device) {
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(5ms);
    if (i > 2 && device.Plugged() && link.HidCtlDeviceChange() == qm::ConnectionState::Connected) return true;
  }
  return false;
}

void BM_WholeTransfer(benchmark::State &state) {
  qm::VirtualHidBackend backend;
  qm::instrument::VirtualInstrument device(backend);
  device.SetRestartMs(5);
  device.Plug();
  qm::InstrumentLink link(backend, "QM738-bench-" + std::to_string(::getpid()));
  link.HidCtlDeviceChange();
  const auto image = qm::BuildCarriedFirmware(CarriedEntries(), device.Identity().imageKey);
  static const uint8_t zero[] = {0};
  for (auto _ : state) {
    state.PauseTiming();
    // Into the update mode, and the start of the update.
    link.SendFrame(qm::cmd::kUpdateMode, zero);
    if (!Reclaim(link, device)) state.SkipWithError("the instrument did not come back");
    link.SendFrame(qm::cmd::kUpdateMode, zero);
    std::promise<qm::FirmwareTransfer::Result> promise;
    auto done = promise.get_future();
    qm::FirmwareTransfer transfer(link, *image, device.Identity().serialNumber, nullptr,
                                  [&](const qm::FirmwareTransfer::Result &r) { promise.set_value(r); });
    state.ResumeTiming();
    transfer.Start();
    const qm::FirmwareTransfer::Result result = done.get();
    state.PauseTiming();
    transfer.Wait();
    if (result.outcome != qm::FirmwareTransfer::Outcome::kSent) state.SkipWithError("the transfer failed");
    if (!Reclaim(link, device) || device.FirmwareChecksum() != image->checksum)
      state.SkipWithError("the instrument does not run the image");
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(image->blockCount) + " blocks of 2048 bytes, " +
                 std::to_string(image->blockCount * 33) + " reports");
}
BENCHMARK(BM_WholeTransfer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
