#include "link/InstrumentIdentification.h"

#include <algorithm>
#include <array>

#include "link/Commands.h"
#include "link/InstrumentInfoExchange.h"

namespace qm {

namespace {

// Tick differences stay right across the 49-day wrap of the millisecond tick.
bool Reached(uint32_t nowMs, uint32_t atMs) {
  return static_cast<int32_t>(nowMs - atMs) >= 0;
}

}  // namespace

bool InstrumentIdentification::Poll(InstrumentLink &link, uint32_t nowMs) {
  if (!link.HasReader()) return false;
  if (challenge_) {
    if (!Reached(nowMs, sentAtMs_ + timeoutMs_)) return false;
    GiveUp(nowMs);
  }
  if (nextTryAtMs_) {
    if (!Reached(nowMs, *nextTryAtMs_)) return false;
    nextTryAtMs_.reset();
  }
  // The tick is the challenge, as for the waiting exchange; 0 would not tell requests apart from
  // none, so it is avoided.
  const uint32_t challenge = nowMs == 0 ? 1 : nowMs;
  const std::array<uint8_t, 4> request = {uint8_t(challenge), uint8_t(challenge >> 8),
                                          uint8_t(challenge >> 16), uint8_t(challenge >> 24)};
  if (!link.SendFrame(cmd::kInfoRequest, request)) {
    GiveUp(nowMs);
    return false;
  }
  challenge_ = challenge;
  sentAtMs_ = nowMs;
  return true;
}

bool InstrumentIdentification::TakeReply(InstrumentLink &link, uint32_t command,
                                         std::span<const uint8_t> payload) {
  if (command != cmd::kInfoReply || !challenge_) return false;
  RestoreInfoWords(link.instrumentInfo, payload, *challenge_, k_);
  challenge_.reset();
  nextTryAtMs_.reset();
  backoffMs_ = kFirstBackoffMs;
  return true;
}

void InstrumentIdentification::Reset() {
  challenge_.reset();
  nextTryAtMs_.reset();
  backoffMs_ = kFirstBackoffMs;
}

void InstrumentIdentification::GiveUp(uint32_t nowMs) {
  challenge_.reset();
  nextTryAtMs_ = nowMs + backoffMs_;
  backoffMs_ = std::min(backoffMs_ * 2, kMaxBackoffMs);
}

}  // namespace qm
