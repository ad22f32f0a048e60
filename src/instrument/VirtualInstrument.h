#pragma once
// The virtual QM-738: the instrument's side of the USB protocol, for the tests and qm738-demo.
//
// It is a VirtualHidDevice (vendor 0x1130, product 0x0738, input reports of 65 bytes) that the
// host finds through a VirtualHidBackend. Each output report the host writes is handled on the
// writing thread before Write returns; replies are queued as input reports, optionally delayed.
//
// Behaviour in normal operation:
//   15 (4-byte challenge)  -> 17: nine words, each (value XOR challenge) + K modulo 2^32:
//                             word0, serial, image key (3 LE words in memory order), hardware,
//                             bios, firmware date, firmware checksum (0 in update mode)
//   5  (20 20)             -> traces 10/11, log texts 3, result 4 of the selected accessory
//   8  (20)                -> 8: the stored 8524-byte print layout block
//   9  (8524 bytes)        -> stores the block, no answer
//   3  (00)                -> restarts into the update mode: leaves the bus for a moment and
//                             comes back with the same identity, reporting firmware checksum 0
// In the update mode (boot loader):
//   15                     -> 17 as above, firmware checksum 0
//   3  (00)                -> starts an update: erases the firmware area (may come more than once)
//   1  (2060 bytes)        -> one firmware block, accepted only after 3 (see InstrumentFlash.h)
//   2  (00)                -> restarts; the new firmware runs when its header and checksum are
//                             sound, otherwise the instrument comes back in the update mode
//   5, 8, 9                -> ignored (the boot loader neither reads accessories nor keeps layouts)
// Commands 1, 2, 3, 5 and 9 are never answered. A frame whose command is unknown or whose payload
// does not have the expected length and content is ignored, as is every malformed report. The
// update mode survives unplugging: an instrument whose update was cut off comes back in it.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/SampleData.h"
#include "platform/VirtualHidBackend.h"

namespace qm::instrument {

inline constexpr uint16_t kVendorId = 0x1130;
inline constexpr uint16_t kProductId = 0x0738;
inline constexpr int kInputReportLength = 65;
// K, the constant that masks the information words; shared with the program's firmware setting.
inline constexpr uint32_t kDefaultInfoMaskConstant = 0x5AC3E718;
inline constexpr uint32_t kDefaultRestartMs = 300;

// A fault in the firmware transfer as the instrument sees it.
enum class BlockFault {
  kNone,
  kDrop,     // one block of each update never arrives
  kCorrupt,  // one block of each update arrives with one word altered
};

// How the instrument answers a request for its print layouts (command 8).
enum class LayoutAnswer {
  kBlock,        // its 8524-byte block
  kNone,         // no answer at all
  kWrongLength,  // a frame 4 bytes short
};

struct InstrumentIdentity {
  uint32_t serialNumber = 20260001;
  uint32_t hardwareVersion = 102;  // 1.02
  uint32_t biosVersion = 105;      // 1.05
  uint32_t firmwareDate = 20261115;
  std::array<uint8_t, 12> imageKey{0x3C, 0xA7, 0x51, 0x0E, 0x92, 0x6B, 0xD4, 0x18, 0x7F, 0x25, 0xE0, 0x49};
  uint32_t word0 = 0;
};

class VirtualInstrument {
 public:
  // The backend must outlive the instrument. The instrument starts unplugged, with the sample
  // accessories (the first selected), the factory layouts and a factory firmware.
  explicit VirtualInstrument(VirtualHidBackend &backend, InstrumentIdentity id = {},
                             uint32_t infoMaskConstant = kDefaultInfoMaskConstant);
  ~VirtualInstrument();  // unplugs
  VirtualInstrument(const VirtualInstrument &) = delete;
  VirtualInstrument &operator=(const VirtualInstrument &) = delete;

  std::shared_ptr<VirtualHidDevice> Device() const { return device_; }
  const InstrumentIdentity &Identity() const { return identity_; }
  uint32_t InfoMaskConstant() const { return infoMaskConstant_; }

  void Plug();
  void Unplug();
  bool Plugged() const;

  // What the next read returns.
  void SetAccessories(std::vector<Accessory> accessories);  // selects the first
  std::vector<Accessory> Accessories() const;
  void SelectAccessory(size_t index);  // an index past the end is ignored
  size_t SelectedAccessory() const;

  // The instrument's own read button: the read goes out as after a command 5 (not in the update
  // mode, where nothing is read).
  void PressReadButton();
  // Sends command 9 on its own (the accessory was taken out): the host empties its result.
  void SendClearResult();

  // Fault switches.
  void SetCorruptChecksum(bool on);  // frames sent from now on carry a wrong checksum
  // Off: requests for the instrument's information (15) are received but never answered.
  void SetAnswersInfoRequests(bool on);
  // The instrument is pulled out right after it has received this many more output reports
  // (0: never), on the host's writing thread: a frame being sent is cut off there.
  void SetUnplugAfterReports(size_t reports);
  void SetReplyDelayMs(uint32_t ms);  // delay before the replies to 15 and 8 (> 5000: late)
  void SetReadDelayMs(uint32_t ms);   // delay before the frames that follow a command 5
  void SetRestartMs(uint32_t ms);     // time off the bus when restarting (default 300)
  void SetBlockDelayMs(uint32_t ms);  // time taken to write each firmware block (default 0)
  void SetLayoutAnswer(LayoutAnswer answer);
  // When on, starting a firmware update erases the stored layouts (as a real update may).
  void SetUpdateClearsLayouts(bool on);
  // The firmware checksum reported in normal operation instead of the computed one, until the next
  // update ends (nullopt: the computed one).
  void SetFirmwareChecksumOverride(std::optional<uint32_t> checksum);
  // Block number `block` (from 0) of every update is dropped or altered.
  void SetBlockFault(BlockFault fault, size_t block = 5);
  BlockFault CurrentBlockFault() const;

  // Presets; false (nothing changed) for a block or image of the wrong size.
  bool SetLayoutBlock(std::vector<uint8_t> block);  // 8524 bytes
  bool SetFlashImage(std::vector<uint8_t> flash);   // 0x80000 bytes; the mode is not changed

  // Observations.
  size_t ReadCount() const;
  std::vector<uint8_t> StoredLayoutBlock() const;
  bool InUpdateMode() const;
  uint32_t FirmwareChecksum() const;  // as the instrument reports it: 0 in the update mode
  std::vector<uint8_t> FlashImage() const;
  uint32_t LastCommand() const;   // command of the last complete frame received; 0 before any
  size_t FramesReceived() const;  // complete frames, handled or not
  size_t FramesIgnored() const;   // complete frames that were not acted on
  size_t ReportsIgnored() const;  // reports that belonged to no frame (stray, bad ID, too long)
  size_t FirmwareBlocksWritten() const;
  size_t InfoRequestsReceived() const;  // well-formed requests (15), answered or not
  size_t RestartCount() const;

  // The complete frames received, oldest first (the last kMaxRecordedFrames of them), each with
  // the number of restarts before it: where that number grows, the instrument left the bus and
  // came back in between.
  struct ReceivedFrame {
    uint32_t command = 0;
    size_t restartsBefore = 0;
    std::chrono::steady_clock::time_point at;
  };
  static constexpr size_t kMaxRecordedFrames = 4096;
  std::vector<ReceivedFrame> ReceivedFrames() const;

  // The commands of `frames` as text, for comparing a whole exchange at once: "15 3 | 15 3 3 1x233 2",
  // where "|" stands for a restart and "CxN" for N frames of command C in a row.
  static std::string CommandSequence(const std::vector<ReceivedFrame> &frames);

  // Devices for the cases the host must not claim.
  static std::shared_ptr<VirtualHidDevice> MakeUnrelatedDevice();
  static std::shared_ptr<VirtualHidDevice> MakeWrongReportLengthDevice();

 private:
  struct State;

  VirtualHidBackend &backend_;
  const InstrumentIdentity identity_;
  const uint32_t infoMaskConstant_;
  std::shared_ptr<VirtualHidDevice> device_;
  std::shared_ptr<State> state_;  // shared with the device's output handler, which holds it weakly
};

}  // namespace qm::instrument
