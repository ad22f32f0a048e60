#pragma once
// Sending a firmware image to an instrument in its update mode, on a thread of its own so that the
// window stays responsive: command 1 for every 2048-byte block from 0x4000 below the image end,
// then command 2. The instrument acknowledges nothing, so what can be known is whether every frame
// left this side; the first block that cannot be sent ends the transfer (the rest would be sent
// blind into a device that is gone).
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "firmware/FirmwareImage.h"

namespace qm {

class InstrumentLink;

class FirmwareTransfer {
 public:
  enum class Outcome {
    kSent,         // every block and the end command left this side
    kBlockFailed,  // a block could not be sent (failedOffset says which)
    kEndFailed,    // the blocks were sent, the end command was not
    kCancelled,
  };
  struct Result {
    Outcome outcome = Outcome::kSent;
    uint32_t failedOffset = 0;  // image offset of the block that failed or was not sent any more
    uint32_t blocksSent = 0;
  };
  // Both run on the transfer thread; they must hand over to their own thread themselves.
  using ProgressHandler = std::function<void(uint32_t offset)>;  // before each block is sent
  using DoneHandler = std::function<void(const Result &result)>;

  // The link must outlive the transfer. blockKeySeed 0: keys from the random device.
  FirmwareTransfer(InstrumentLink &link, FirmwareImage image, uint32_t serialNumber, ProgressHandler progress,
                   DoneHandler done, uint32_t blockKeySeed = 0);
  ~FirmwareTransfer();  // cancels and waits for the thread
  FirmwareTransfer(const FirmwareTransfer &) = delete;
  FirmwareTransfer &operator=(const FirmwareTransfer &) = delete;

  void Start();
  // Asks the thread to stop after the block in progress; Wait() returns once it has.
  void Cancel();
  void Wait();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  void Run();

  InstrumentLink &link_;
  const FirmwareImage image_;
  const uint32_t serialNumber_;
  ProgressHandler progress_;
  DoneHandler done_;
  BlockKeyGenerator keys_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace qm
