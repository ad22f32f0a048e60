/*
 * Unmasks the instrument's identification reply and formats it as text. The mask constant comes
 * from the options; RestoreInfoWords unmasks each whole 4-byte word with the challenge and that
 * constant; RequestInstrumentInfo runs one blocking exchange through the link and unmasks into
 * link.instrumentInfo. InstrumentInfoText formats the words in one of three languages.
 */
#include "link/InstrumentInfoExchange.h"

#include <array>
#include <cstdio>

#include "link/Commands.h"
#include "platform/IniFile.h"
#include "platform/Tick.h"

namespace qm {

uint32_t InfoMaskConstantSetting(const IniFile &options) {
  if (!options.HasKey("Instrument", "InfoMaskConstant")) return kDefaultInfoMaskConstant;
  // Values above 0x7FFFFFFF come back as negative integers: the bits are what counts.
  return static_cast<uint32_t>(
      options.ReadInteger("Instrument", "InfoMaskConstant", static_cast<int>(kDefaultInfoMaskConstant)));
}

void RestoreInfoWords(InstrumentInfo &info, std::span<const uint8_t> reply, uint32_t challenge, uint32_t k) {
  // Stops after nine words or at the last whole word in the reply: a 10-byte reply restores words
  // 0 and 1 and ignores the 2 bytes left over.
  for (size_t w = 0; w < InstrumentInfo::kWords && (w + 1) * 4 <= reply.size(); ++w) {
    const uint32_t word = uint32_t(reply[4 * w]) | uint32_t(reply[4 * w + 1]) << 8 |
                          uint32_t(reply[4 * w + 2]) << 16 | uint32_t(reply[4 * w + 3]) << 24;
    info.words[w] = UnmaskInfoWord(word, challenge, k);
  }
}

bool RequestInstrumentInfo(InstrumentLink &link, uint32_t k, uint32_t timeoutMs) {
  if (!link.HasReader()) return false;
  // The tick sent as the challenge is also the value used to unmask the reply, so both sides must
  // see the same number.
  const uint32_t challenge = TickCount();
  const std::array<uint8_t, 4> request = {uint8_t(challenge), uint8_t(challenge >> 8),
                                          uint8_t(challenge >> 16), uint8_t(challenge >> 24)};
  std::array<uint8_t, InstrumentInfo::kBytes> reply{};
  uint32_t length = 0;
  if (!link.Exchange(cmd::kInfoRequest, request, cmd::kInfoReply, reply, timeoutMs, &length)) return false;
  RestoreInfoWords(link.instrumentInfo, std::span<const uint8_t>(reply.data(), length), challenge, k);
  return true;
}

std::string InstrumentInfoText(const InstrumentInfo &info, int languageIndex) {
  const char *format = nullptr;
  switch (languageIndex) {
    case 0:
      format =
          "        序 列 号: %010u\n\n        硬件版本: %u.%02u\n\n        Bios版本: %u.%02u\n\n"
          "        固件日期: %u.%02u.%02u\n";
      break;
    case 1:
      format =
          "        序 列 號: %010u\n\n        硬體版本: %u.%02u\n\n        Bios版本: %u.%02u\n\n"
          "        韌體版本: %u.%02u.%02u\n";
      break;
    case 2:
      format = "Serial No. %010u\n Hardware: %u.%02u\n     Bios: %u.%02u\n Firmware: %u.%02u.%02u";
      break;
    default:
      return {};
  }
  const uint32_t hw = info.hardwareVersion(), bios = info.biosVersion(), date = info.firmwareDate();
  char text[512];
  // Versions split into value / 100 and value % 100, so a hardware word of 205 prints as 2.05; the
  // date word is split into year, month and day by dividing by 10000 and 100.
  std::snprintf(text, sizeof text, format, info.serialNumber(), hw / 100, hw % 100, bios / 100, bios % 100,
                date / 10000, (date / 100) % 100, date % 100);
  return text;
}

}  // namespace qm
