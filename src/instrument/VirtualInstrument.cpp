/*
 * Simulates the instrument on a virtual HID device. Each output report the host writes reaches the
 * device's handler, which passes it to State::OnReport. There the HostFrameReader builds frames,
 * Handle acts on each one, and Send cuts replies into input reports for the device. State holds
 * all mutable data behind one mutex and reaches the handler only through a weak pointer, so the
 * handler does nothing once State is gone. Public setters configure stored data, faults and
 * delays; getters return copies or counters under the same mutex.
 */
#include "instrument/VirtualInstrument.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "instrument/InstrumentFlash.h"
#include "instrument/InstrumentFrames.h"

namespace qm::instrument {

namespace {

// Commands to the instrument.
enum : uint8_t {
  kCmdFirmwareBlock = 1,
  kCmdFirmwareEnd = 2,
  kCmdUpdateMode = 3,
  kCmdRead = 5,
  kCmdRequestLayouts = 8,
  kCmdStoreLayouts = 9,
  kCmdInfoRequest = 15,
};
// Commands from the instrument.
enum : uint32_t {
  kOutLogText = 3,
  kOutReadResult = 4,
  kOutLayouts = 8,
  kOutClearResult = 9,
  kOutTraceSent = 10,
  kOutTraceReceived = 11,
  kOutInfo = 17,
};

// The four-iterator std::equal also compares lengths, so only a payload exactly equal to the list
// matches.
bool PayloadIs(const std::vector<uint8_t> &payload, std::initializer_list<uint8_t> expected) {
  return std::equal(payload.begin(), payload.end(), expected.begin(), expected.end());
}

}  // namespace

// Everything the output handler touches, guarded by one mutex. Lock order: this mutex before the
// device's; the device calls the handler without holding its own. Restarts (which notify the
// backend's listener) happen after this mutex has been released.
struct VirtualInstrument::State {
  std::mutex mutex;
  std::shared_ptr<VirtualHidDevice> device;
  InstrumentIdentity identity;
  // Added, modulo 2^32, to each info word after the XOR with the challenge.
  uint32_t maskConstant = 0;

  HostFrameReader reader;
  std::vector<Accessory> accessories = SampleAccessories();
  // Index into accessories. SelectAccessory keeps it in range, and SetAccessories resets it to 0.
  size_t selected = 0;
  std::vector<uint8_t> layouts = FactoryLayoutBlock();
  std::vector<uint8_t> flash = FactoryFlashImage();
  bool updateMode = false;
  bool updateStarted = false;  // command 3 received in the update mode since the last restart

  bool corruptChecksum = false;
  std::optional<uint32_t> checksumOverride;  // reported in normal operation until the next update
  BlockFault blockFault = BlockFault::kNone;
  size_t faultBlock = 0;  // which block of an update the fault hits, counted from 0
  // Advanced only while a block fault is set, because the && stops before the increment otherwise.
  // It also counts blocks that WriteFirmwareBlock later rejects.
  size_t blocksThisUpdate = 0;
  uint32_t blockDelayMs = 0;  // time the instrument takes to write one firmware block
  LayoutAnswer layoutAnswer = LayoutAnswer::kBlock;
  bool updateClearsLayouts = false;
  uint32_t replyDelayMs = 0;
  uint32_t readDelayMs = 0;
  uint32_t restartMs = kDefaultRestartMs;
  // Counted down once per output report by the device handler. The instrument unplugs when it
  // reaches 0.
  size_t unplugAfterReports = 0;  // 0: never
  bool answersInfo = true;
  size_t infoRequests = 0;

  size_t readCount = 0;
  uint32_t lastCommand = 0;
  size_t framesReceived = 0;
  size_t framesIgnored = 0;
  size_t blocksWritten = 0;
  size_t restarts = 0;
  // Holds at most kMaxRecordedFrames entries; the oldest is dropped first.
  std::deque<ReceivedFrame> received;

  void OnReport(const HidOutputReport &report) {
    std::optional<uint32_t> restartMsNow;
    uint32_t busyMs = 0;
    {
      std::lock_guard lock(mutex);
      auto frame = reader.Feed(report);
      // A report that does not complete a frame changes no frame counters.
      if (!frame) return;
      ++framesReceived;
      lastCommand = frame->command;
      if (received.size() == kMaxRecordedFrames) received.pop_front();
      received.push_back({frame->command, restarts, std::chrono::steady_clock::now()});
      // Chosen before Handle runs, so a block that is then rejected still costs the delay.
      if (frame->command == kCmdFirmwareBlock && updateMode) busyMs = blockDelayMs;
      bool restart = false;
      if (!Handle(*frame, restart)) ++framesIgnored;
      if (restart) {
        ++restarts;
        // The restarted instrument forgets any partial frame. With updateStarted cleared, blocks
        // sent after a restart are refused until a new command 3 arrives.
        reader.Reset();
        updateStarted = false;
        restartMsNow = restartMs;
      }
    }
    // Reconnect and the sleep run outside the lock, so the sleep stalls only the caller writing
    // the report, not the getters.
    if (restartMsNow) device->Reconnect(*restartMsNow);
    // Writing flash takes time; the host's write of the block's last report waits for it.
    if (busyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
  }

  // Acts on one frame; false when it was ignored. Sets restart when the instrument restarts.
  bool Handle(const HostFrame &f, bool &restart) {
    const auto &p = f.payload;
    switch (f.command) {
      case kCmdInfoRequest:
        // The payload is the 4-byte challenge and nothing else.
        if (p.size() != 4) return false;
        ++infoRequests;
        // The request is counted even when the instrument stays silent.
        if (!answersInfo) return true;
        SendInfo(LoadU32(p, 0));
        return true;
      case kCmdRead:
        if (updateMode || !PayloadIs(p, {0x20, 0x20})) return false;
        SendRead();
        return true;
      case kCmdRequestLayouts:
        if (updateMode || !PayloadIs(p, {0x20})) return false;
        // The request is accepted, but no reply is sent.
        if (layoutAnswer == LayoutAnswer::kNone) return true;
        if (layoutAnswer == LayoutAnswer::kWrongLength) {
          // The reply is 4 bytes short: 8520 bytes instead of 8524.
          std::vector<uint8_t> shorter(layouts.begin(), layouts.end() - 4);
          Send(kOutLayouts, shorter, replyDelayMs);
        } else {
          Send(kOutLayouts, layouts, replyDelayMs);
        }
        return true;
      case kCmdStoreLayouts:
        if (updateMode || p.size() != kPrintLayoutBlockSize) return false;
        layouts = p;
        return true;
      case kCmdUpdateMode:
        // Command 3 works in two steps: in normal mode it restarts into update mode; sent again in
        // update mode, it erases the firmware area and opens an update.
        if (!PayloadIs(p, {0x00})) return false;
        if (!updateMode) {
          updateMode = true;  // restart into the boot loader
          restart = true;
        } else {
          EraseFirmwareArea(flash);
          updateStarted = true;
          blocksThisUpdate = 0;
          // A firmware that keeps its layouts in the area it rewrites loses them.
          if (updateClearsLayouts) layouts.assign(kPrintLayoutBlockSize, 0);
        }
        return true;
      case kCmdFirmwareBlock: {
        if (!updateMode || !updateStarted) return false;
        // Example: with faultBlock 2, blocks 0 and 1 pass untouched, block 2 gets the fault, and
        // later blocks pass because the counter has moved past it.
        const bool faulty = blockFault != BlockFault::kNone && blocksThisUpdate++ == faultBlock;
        // A dropped block returns false before writing, so it counts as an ignored frame and
        // leaves the flash unchanged.
        if (faulty && blockFault == BlockFault::kDrop) return false;  // lost on the way
        if (!WriteFirmwareBlock(flash, p, identity.serialNumber)) return false;
        if (faulty) {
          // One word of the block arrives altered.
          const uint32_t address = LoadU32(p, 0) - static_cast<uint32_t>(kFlashBaseAddress);
          flash[address + 0x100] ^= 0x5A;
        }
        ++blocksWritten;
        return true;
      }
      case kCmdFirmwareEnd:
        if (!updateMode || !PayloadIs(p, {0x00})) return false;
        // The instrument leaves update mode only when the new image passes FirmwareValid. It
        // restarts either way, and the override is dropped.
        updateMode = !FirmwareValid(flash);
        checksumOverride.reset();
        restart = true;
        return true;
      default:
        return false;
    }
  }

  // 0 in update mode. Otherwise the override if one is set, else the computed checksum, which is
  // also 0 when the header is unsound.
  uint32_t ReportedChecksum() const {
    if (updateMode) return 0;
    if (checksumOverride) return *checksumOverride;
    return ComputeFirmwareChecksum(flash).value_or(0);
  }

  void SendInfo(uint32_t challenge) {
    const auto &id = identity;
    const uint32_t words[9] = {id.word0,
                               id.serialNumber,
                               LoadU32(id.imageKey, 0),
                               LoadU32(id.imageKey, 4),
                               LoadU32(id.imageKey, 8),
                               id.hardwareVersion,
                               id.biosVersion,
                               id.firmwareDate,
                               ReportedChecksum()};
    std::vector<uint8_t> payload(sizeof(words));
    // Example: word 5, challenge 3 and mask 0x10 give (5 ^ 3) + 0x10 = 0x16. The nine words fill
    // 36 bytes.
    for (size_t i = 0; i < 9; ++i) StoreU32(payload, 4 * i, (words[i] ^ challenge) + maskConstant);
    Send(kOutInfo, payload, replyDelayMs);
  }

  void SendRead() {
    ++readCount;
    if (accessories.empty()) return;  // nothing to read: no frames at all
    const Accessory &a = accessories[selected];
    // Only the first frame waits, so the whole read arrives as one burst after readDelayMs.
    uint32_t delay = readDelayMs;  // the first frame waits; the rest follow it
    auto send = [&](uint32_t command, std::span<const uint8_t> payload) {
      Send(command, payload, delay);
      delay = 0;
    };
    // Traces alternate sent[0], received[0], sent[1], and so on. When one list is longer, its
    // extra entries follow alone.
    for (size_t i = 0; i < std::max(a.tracesSent.size(), a.tracesReceived.size()); ++i) {
      if (i < a.tracesSent.size()) send(kOutTraceSent, a.tracesSent[i]);
      if (i < a.tracesReceived.size()) send(kOutTraceReceived, a.tracesReceived[i]);
    }
    for (const auto &line : a.logLines) {
      std::vector<uint8_t> text(line.begin(), line.end());
      text.push_back(0);
      send(kOutLogText, text);
    }
    send(kOutReadResult, a.result);
  }

  void Send(uint32_t command, std::span<const uint8_t> payload, uint32_t delayMs) {
    const auto reports = EncodeInstrumentFrame(command, payload, corruptChecksum);
    // The delay applies only before a frame's first report.
    for (size_t i = 0; i < reports.size(); ++i) device->SendInputReport(reports[i], i == 0 ? delayMs : 0);
  }
};

VirtualInstrument::VirtualInstrument(VirtualHidBackend &backend, InstrumentIdentity id,
                                     uint32_t infoMaskConstant)
    : backend_(backend),
      identity_(id),
      infoMaskConstant_(infoMaskConstant),
      device_(
          std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", kVendorId, kProductId, kInputReportLength})),
      state_(std::make_shared<State>()) {
  state_->device = device_;
  state_->identity = identity_;
  state_->maskConstant = infoMaskConstant_;
  // The handler holds only a weak pointer to State and a raw pointer to the backend. After State
  // is destroyed, lock() returns null and the report is dropped.
  device_->SetOutputHandler(
      [weak = std::weak_ptr<State>(state_), backend = &backend_](const HidOutputReport &report) {
        auto state = weak.lock();
        if (!state) return;
        state->OnReport(report);
        bool leave = false;
        {
          std::lock_guard lock(state->mutex);
          // Checked after OnReport, so the report that brings the count to zero is fully handled
          // first. The count then stays 0, which means no further unplug.
          leave = state->unplugAfterReports != 0 && --state->unplugAfterReports == 0;
        }
        if (!leave) return;
        // Pulled out in the middle of whatever the host is sending; the write in progress succeeds,
        // the next one fails.
        backend->Unplug(state->device);
        std::lock_guard lock(state->mutex);
        state->reader.Reset();
        state->updateStarted = false;
      });
}

VirtualInstrument::~VirtualInstrument() {
  // The handler is cleared first, and only then is the device taken off the backend.
  device_->SetOutputHandler(nullptr);
  backend_.Unplug(device_);
}

void VirtualInstrument::Plug() {
  {
    std::lock_guard lock(state_->mutex);
    // The reset happens under the lock, and the lock is released before the backend call.
    state_->reader.Reset();  // power-on
    state_->updateStarted = false;
  }
  backend_.Plug(device_);
}

void VirtualInstrument::Unplug() {
  backend_.Unplug(device_);
  std::lock_guard lock(state_->mutex);
  state_->reader.Reset();
  state_->updateStarted = false;
}

bool VirtualInstrument::Plugged() const {
  return backend_.IsPlugged(*device_);
}

void VirtualInstrument::SetAccessories(std::vector<Accessory> accessories) {
  std::lock_guard lock(state_->mutex);
  state_->accessories = std::move(accessories);
  state_->selected = 0;
}

std::vector<Accessory> VirtualInstrument::Accessories() const {
  std::lock_guard lock(state_->mutex);
  return state_->accessories;
}

void VirtualInstrument::SelectAccessory(size_t index) {
  std::lock_guard lock(state_->mutex);
  // An out-of-range index is ignored and the selection kept.
  if (index < state_->accessories.size()) state_->selected = index;
}

size_t VirtualInstrument::SelectedAccessory() const {
  std::lock_guard lock(state_->mutex);
  return state_->selected;
}

void VirtualInstrument::PressReadButton() {
  std::lock_guard lock(state_->mutex);
  // In update mode the button does nothing, and readCount does not change.
  if (!state_->updateMode) state_->SendRead();
}

void VirtualInstrument::SendClearResult() {
  std::lock_guard lock(state_->mutex);
  // An empty payload still yields the header and one all-zero report.
  state_->Send(kOutClearResult, {}, 0);
}

void VirtualInstrument::SetCorruptChecksum(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->corruptChecksum = on;
}

void VirtualInstrument::SetFirmwareChecksumOverride(std::optional<uint32_t> checksum) {
  std::lock_guard lock(state_->mutex);
  state_->checksumOverride = checksum;
}

void VirtualInstrument::SetBlockFault(BlockFault fault, size_t block) {
  std::lock_guard lock(state_->mutex);
  state_->blockFault = fault;
  state_->faultBlock = block;
}

BlockFault VirtualInstrument::CurrentBlockFault() const {
  std::lock_guard lock(state_->mutex);
  return state_->blockFault;
}

void VirtualInstrument::SetLayoutAnswer(LayoutAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->layoutAnswer = answer;
}

void VirtualInstrument::SetUpdateClearsLayouts(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->updateClearsLayouts = on;
}

void VirtualInstrument::SetBlockDelayMs(uint32_t ms) {
  std::lock_guard lock(state_->mutex);
  state_->blockDelayMs = ms;
}

void VirtualInstrument::SetAnswersInfoRequests(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->answersInfo = on;
}

size_t VirtualInstrument::InfoRequestsReceived() const {
  std::lock_guard lock(state_->mutex);
  return state_->infoRequests;
}

void VirtualInstrument::SetUnplugAfterReports(size_t reports) {
  std::lock_guard lock(state_->mutex);
  state_->unplugAfterReports = reports;
}

void VirtualInstrument::SetReplyDelayMs(uint32_t ms) {
  std::lock_guard lock(state_->mutex);
  state_->replyDelayMs = ms;
}

void VirtualInstrument::SetReadDelayMs(uint32_t ms) {
  std::lock_guard lock(state_->mutex);
  state_->readDelayMs = ms;
}

void VirtualInstrument::SetRestartMs(uint32_t ms) {
  std::lock_guard lock(state_->mutex);
  state_->restartMs = ms;
}

bool VirtualInstrument::SetLayoutBlock(std::vector<uint8_t> block) {
  // A wrong size is rejected before locking and leaves the stored block unchanged.
  if (block.size() != kPrintLayoutBlockSize) return false;
  std::lock_guard lock(state_->mutex);
  state_->layouts = std::move(block);
  return true;
}

bool VirtualInstrument::SetFlashImage(std::vector<uint8_t> flash) {
  // Only a full 512 KiB image is accepted.
  if (flash.size() != kFlashSize) return false;
  std::lock_guard lock(state_->mutex);
  state_->flash = std::move(flash);
  return true;
}

size_t VirtualInstrument::ReadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->readCount;
}

std::vector<uint8_t> VirtualInstrument::StoredLayoutBlock() const {
  std::lock_guard lock(state_->mutex);
  return state_->layouts;
}

bool VirtualInstrument::InUpdateMode() const {
  std::lock_guard lock(state_->mutex);
  return state_->updateMode;
}

uint32_t VirtualInstrument::FirmwareChecksum() const {
  std::lock_guard lock(state_->mutex);
  return state_->ReportedChecksum();
}

std::vector<uint8_t> VirtualInstrument::FlashImage() const {
  std::lock_guard lock(state_->mutex);
  return state_->flash;
}

uint32_t VirtualInstrument::LastCommand() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastCommand;
}

size_t VirtualInstrument::FramesReceived() const {
  std::lock_guard lock(state_->mutex);
  return state_->framesReceived;
}

size_t VirtualInstrument::FramesIgnored() const {
  std::lock_guard lock(state_->mutex);
  return state_->framesIgnored;
}

size_t VirtualInstrument::ReportsIgnored() const {
  std::lock_guard lock(state_->mutex);
  return state_->reader.IgnoredReports();
}

size_t VirtualInstrument::FirmwareBlocksWritten() const {
  std::lock_guard lock(state_->mutex);
  return state_->blocksWritten;
}

size_t VirtualInstrument::RestartCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->restarts;
}

std::vector<VirtualInstrument::ReceivedFrame> VirtualInstrument::ReceivedFrames() const {
  std::lock_guard lock(state_->mutex);
  return {state_->received.begin(), state_->received.end()};
}

// Joins runs of the same command within one restart epoch as "NxK". " | " marks a change of
// restart count. Example: commands 3, 3, 1, 1, 1, 2 with restart counts 0, 1, 1, 1, 1, 1 give "3 |
// 3 1x3 2".
std::string VirtualInstrument::CommandSequence(const std::vector<ReceivedFrame> &frames) {
  std::string text;
  for (size_t i = 0; i < frames.size();) {
    size_t run = 1;
    while (i + run < frames.size() && frames[i + run].command == frames[i].command &&
           frames[i + run].restartsBefore == frames[i].restartsBefore)
      ++run;
    if (i > 0) text += frames[i].restartsBefore != frames[i - 1].restartsBefore ? " | " : " ";
    text += std::to_string(frames[i].command);
    if (run > 1) text += "x" + std::to_string(run);
    i += run;
  }
  return text;
}

std::shared_ptr<VirtualHidDevice> VirtualInstrument::MakeUnrelatedDevice() {
  // A custom HID gadget of another maker, with the same report length as the instrument.
  return std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", 0x0483, 0x5750, kInputReportLength});
}

std::shared_ptr<VirtualHidDevice> VirtualInstrument::MakeWrongReportLengthDevice() {
  // The instrument's own IDs, with an input report length of 9.
  return std::make_shared<VirtualHidDevice>(HidDeviceInfo{"", kVendorId, kProductId, 9});
}

}  // namespace qm::instrument
