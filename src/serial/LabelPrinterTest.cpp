/*
 * Builds and drives Comm1. CreateComm1 applies SetUpComm1's port and baud rate before it attaches
 * the message handler. RunLabelPrinterTest opens the port, writes each line of
 * LabelPrinterTestLines in order, and closes the port on every path that follows a successful
 * open.
 */
#include "serial/LabelPrinterTest.h"

namespace qm {

void SetUpComm1(TComm &comm) {
  comm.SetCommPort(kComm1Port);
  comm.SetBaudRate(kComm1BaudRate);
}

std::array<std::string_view, 3> LabelPrinterTestLines() {
  static constexpr std::string_view kClear = "N\r\n";
  static constexpr std::string_view kBarcode = "B300,20,0,1B,3,3,80,B,\"F0Q4437728DFJYJCW\"\r\n";
  static constexpr std::string_view kPrint = "W1\r\n";
  return {kClear, kBarcode, kPrint};
}

LabelPrinterTestResult RunLabelPrinterTest(TComm &comm) {
  comm.SetPortOpen(true);
  // A failed open does not stop the call by itself; only reading PortOpen back shows it, and in
  // that case nothing is written or closed.
  if (!comm.PortOpen()) return LabelPrinterTestResult::PortNotOpened;
  auto result = LabelPrinterTestResult::Sent;
  for (std::string_view line : LabelPrinterTestLines()) {
    if (!comm.OutputByte(reinterpret_cast<const uint8_t *>(line.data()), static_cast<uint8_t>(line.size()))) {
      result = LabelPrinterTestResult::WriteFailed;
      break;
    }
  }
  comm.SetPortOpen(false);
  return result;
}

TComm *CreateComm1(QObject *owner, TComm::MessageHandler messages) {
  auto *comm = new TComm(owner);
  comm->setObjectName(QStringLiteral("Comm1"));
  SetUpComm1(*comm);
  comm->SetMessageHandler(std::move(messages));
  return comm;
}

}  // namespace qm
