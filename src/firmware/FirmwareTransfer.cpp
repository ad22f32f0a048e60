/*
 * Runs the block loop of a FirmwareTransfer on a thread of its own. Start launches Run at most
 * once, Cancel sets a flag that Run reads before each block, and Wait joins. Run reports each
 * offset to the progress handler, builds the masked block with a fresh key, and sends command 2
 * only when every block went out; finished_ is set before done_ runs.
 */
#include "firmware/FirmwareTransfer.h"

#include "link/Commands.h"
#include "link/InstrumentLink.h"
#include "platform/Tick.h"

namespace qm {

FirmwareTransfer::FirmwareTransfer(InstrumentLink &link, FirmwareImage image, uint32_t serialNumber,
                                   ProgressHandler progress, DoneHandler done, uint32_t blockKeySeed)
    : link_(link),
      image_(std::move(image)),
      serialNumber_(serialNumber),
      progress_(std::move(progress)),
      done_(std::move(done)),
      keys_(blockKeySeed != 0 ? BlockKeyGenerator(blockKeySeed) : BlockKeyGenerator()) {}

FirmwareTransfer::~FirmwareTransfer() {
  // Cancel comes before Wait, so a running loop stops before its next block instead of sending the
  // rest of the image while the destructor waits.
  Cancel();
  Wait();
}

void FirmwareTransfer::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void FirmwareTransfer::Cancel() {
  cancelled_.store(true, std::memory_order_release);
}

void FirmwareTransfer::Wait() {
  if (thread_.joinable()) thread_.join();
}

void FirmwareTransfer::Run() {
  Result result;
  // Example: end 0x4900 gives offsets 0x4000 and 0x4800, so two blocks.
  for (uint32_t offset = kArmFirmwareStart; offset < image_.end; offset += kFirmwareBlockStep) {
    if (cancelled_.load(std::memory_order_acquire)) {
      result.outcome = Outcome::kCancelled;
      // failedOffset is the first block that was not sent.
      result.failedOffset = offset;
      break;
    }
    if (progress_) progress_(offset);
    const FirmwareBlock block =
        MakeFirmwareBlock(image_.bytes, image_.end, offset, keys_.Next(TickCount()), serialNumber_);
    if (!link_.SendFrame(cmd::kFirmwareBlock, block)) {
      result.outcome = Outcome::kBlockFailed;
      result.failedOffset = offset;
      break;
    }
    ++result.blocksSent;
  }
  if (result.outcome == Outcome::kSent) {
    static const uint8_t finish[] = {0x00};
    if (!link_.SendFrame(cmd::kFirmwareEnd, finish)) result.outcome = Outcome::kEndFailed;
  }
  finished_.store(true, std::memory_order_release);
  if (done_) done_(result);
}

}  // namespace qm
