#pragma once
// Comm1 of the main window and the label-printer test of its hidden button Button1: three printer
// command lines sent straight from the PC's serial port to a label printer on it.
#include <array>
#include <string_view>

#include "serial/Comm.h"

namespace qm {

inline constexpr TComPortNumber kComm1Port = TComPortNumber::pnCOM4;
inline constexpr int32_t kComm1BaudRate = 9600;

// Gives a component the settings of Comm1: COM4 at 9600 baud, every other property as it is.
void SetUpComm1(TComm &comm);
// The main window's Comm1: a component owned by `owner`, set up as above, whose messages go to
// `messages`.
TComm *CreateComm1(QObject *owner, TComm::MessageHandler messages);

// The three lines, in the order they are sent: clear the image buffer, a Code 128 bar code at
// 300,20 holding "F0Q4437728DFJYJCW" with its text below, print one label.
std::array<std::string_view, 3> LabelPrinterTestLines();

enum class LabelPrinterTestResult { Sent, PortNotOpened, WriteFailed };

// Button1Click: opens the port (SetPortOpen true), sends the three lines with OutputByte and
// closes the port again. Stops at a line that cannot be written. The component shows its own
// message when the port does not open.
LabelPrinterTestResult RunLabelPrinterTest(TComm &comm);

}  // namespace qm
