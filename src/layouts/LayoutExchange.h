#pragma once
// Reading the thirty layouts from the instrument and downloading them back.
//
// Reading asks with command 8 (one byte, 0x20) and waits synchronously for the instrument's
// command 8 carrying its 8524-byte block. Only a whole block is taken: an answer of another length
// counts as no answer, and the window's block keeps its previous content. Downloading sends the
// block with command 9; the instrument does not answer it.
#include <cstdint>
#include <string>

#include "layouts/PrintLayout.h"
#include "link/InstrumentLink.h"

namespace qm {

enum class LayoutReadResult {
  kOk,
  kNotConnected,  // no instrument in use: nothing was sent
  kReadFailed,    // no answer of 8524 bytes within the time-out (or the instrument went away)
};

// The message the main window shows for a result (GBK): "仪器未连接!", "读取仪器设置失败!", or
// empty for kOk.
std::string LayoutReadMessage(LayoutReadResult result);

// The read behind "串口打印设置". On kOk the block holds the instrument's bytes as they came
// (CurrentLayout included, even outside 0..29) and *rowToShow receives the row the list selects:
// CurrentLayout, or 0 when that lies outside 0..29. Otherwise the block is unchanged.
LayoutReadResult ReadPrintLayouts(InstrumentLink &link, PrintLayoutBlock &block, int *rowToShow = nullptr,
                                  uint32_t timeoutMs = kReplyTimeoutMs);

// "下载到设备": sends the whole block with command 9, outside synchronous mode. False when it could
// not be sent (no instrument, or the device failed during the write); the window then shows
// kLayoutDownloadFailedGbk ("下载到设备失败").
bool DownloadPrintLayouts(InstrumentLink &link, const PrintLayoutBlock &block);

}  // namespace qm
