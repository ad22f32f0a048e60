#pragma once
// Identifies the instrument without waiting on the user-interface thread: the request (command 15
// with a fresh challenge) is sent, and the reply (command 17) is taken when it comes through the
// asynchronous path like any other frame. A request that gets no reply within the reply time-out
// is given up, and the next one waits a back-off that doubles after each unanswered try (1 s, 2 s,
// 4 s, ... up to 30 s), so an instrument that never answers costs neither a frozen window nor a
// flood of requests. A new instrument (Reset) starts again at once.
#include <cstdint>
#include <optional>
#include <span>

#include "link/InstrumentLink.h"

namespace qm {

class InstrumentIdentification {
 public:
  static constexpr uint32_t kFirstBackoffMs = 1000;
  static constexpr uint32_t kMaxBackoffMs = 30000;

  explicit InstrumentIdentification(uint32_t infoMaskConstant, uint32_t replyTimeoutMs = kReplyTimeoutMs)
      : k_(infoMaskConstant), timeoutMs_(replyTimeoutMs) {}

  // Called by the periodic timer with the current tick: sends a request when none is awaited and
  // the back-off has passed. True when a request went out.
  bool Poll(InstrumentLink &link, uint32_t nowMs);
  // A frame of the asynchronous path. True when it is the awaited reply; link.instrumentInfo then
  // holds the restored words. Other frames, and replies nobody waits for, return false.
  bool TakeReply(InstrumentLink &link, uint32_t command, std::span<const uint8_t> payload);
  // The instrument came or went: forget the request in flight and the back-off.
  void Reset();

  bool Awaiting() const { return challenge_.has_value(); }
  // The wait before the next try after the current one goes unanswered.
  uint32_t BackoffMs() const { return backoffMs_; }

 private:
  void GiveUp(uint32_t nowMs);

  uint32_t k_;
  uint32_t timeoutMs_;
  std::optional<uint32_t> challenge_;  // of the request in flight
  uint32_t sentAtMs_ = 0;
  std::optional<uint32_t> nextTryAtMs_;  // set while backing off
  uint32_t backoffMs_ = kFirstBackoffMs;
};

}  // namespace qm
