#include "layouts/LayoutExchange.h"

#include <array>

#include "layouts/LayoutList.h"
#include "layouts/LayoutMessages.h"
#include "link/Commands.h"

namespace qm {

std::string LayoutReadMessage(LayoutReadResult result) {
  switch (result) {
    case LayoutReadResult::kNotConnected:
      return kLayoutNotConnectedGbk;
    case LayoutReadResult::kReadFailed:
      return kLayoutReadFailedGbk;
    case LayoutReadResult::kOk:
      break;
  }
  return {};
}

LayoutReadResult ReadPrintLayouts(InstrumentLink &link, PrintLayoutBlock &block, int *rowToShow,
                                  uint32_t timeoutMs) {
  if (!link.HasReader()) return LayoutReadResult::kNotConnected;
  static constexpr std::array<uint8_t, 1> kRequest = {0x20};
  // The answer lands in a buffer of its own so that a short one cannot leave the block half
  // overwritten; AwaitReply refuses a longer one.
  PrintLayoutBlock answer;
  uint32_t length = 0;
  if (!link.Exchange(cmd::kRequestLayouts, kRequest, cmd::kLayouts, answer.bytes, timeoutMs, &length) ||
      length != kPrintLayoutBlockSize)
    return LayoutReadResult::kReadFailed;
  block = answer;
  if (rowToShow) *rowToShow = LayoutRowToShow(block);
  return LayoutReadResult::kOk;
}

bool DownloadPrintLayouts(InstrumentLink &link, const PrintLayoutBlock &block) {
  return link.SendFrame(cmd::kStoreLayouts, block.bytes);
}

}  // namespace qm
