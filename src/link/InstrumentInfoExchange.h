#pragma once
// The instrument identifies itself on request: command 15 carries a 4-byte challenge, the reply
// (command 17) nine words each sent as (value XOR challenge) + K mod 2^32. K is shared with the
// instrument's firmware; it is a setting because a real instrument's firmware fixes its own.
#include <cstdint>
#include <span>
#include <string>

#include "link/InstrumentLink.h"

namespace qm {

inline constexpr uint32_t kDefaultInfoMaskConstant = 0x5AC3E718;

class IniFile;
// K as set in the options file (section "Instrument", key "InfoMaskConstant", decimal or 0x hex),
// the built-in value when it is not set.
uint32_t InfoMaskConstantSetting(const IniFile &options);

// Masks and restores one word of the reply.
inline uint32_t MaskInfoWord(uint32_t value, uint32_t challenge, uint32_t k) {
  return (value ^ challenge) + k;
}
inline uint32_t UnmaskInfoWord(uint32_t word, uint32_t challenge, uint32_t k) {
  return (word - k) ^ challenge;
}

// Restores the words a reply carries into info. A reply shorter than the block restores only the
// words it carries; the rest keep their value. Bytes past the block are ignored.
void RestoreInfoWords(InstrumentInfo &info, std::span<const uint8_t> reply, uint32_t challenge, uint32_t k);

// One exchange. True when a reply arrived; link.instrumentInfo then holds the restored words. On a
// time-out or without an instrument the block keeps its contents.
bool RequestInstrumentInfo(InstrumentLink &link, uint32_t k, uint32_t timeoutMs = kReplyTimeoutMs);

// The text of the "仪器信息" box for a language index (UTF-8; empty for an unknown index).
std::string InstrumentInfoText(const InstrumentInfo &info, int languageIndex);

}  // namespace qm
