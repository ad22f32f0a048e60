#pragma once
// "串口打印设置": the instrument's layouts read and handed to the print layouts window, or the reason
// they could not be read shown to the user.
#include <functional>

#include "layouts/PrintLayout.h"

class QWidget;

namespace qm {

class InstrumentLink;

// Shows the print layouts window with a block read from the instrument and the row to select.
using LayoutsWindowOpener = std::function<void(const PrintLayoutBlock &block, int rowToShow)>;

// Reads the layouts (command 8) and opens the window with them; "仪器未连接!" or "读取仪器设置失败!" in a
// message box belonging to `parent` otherwise.
void ShowInstrumentLayouts(InstrumentLink &link, QWidget *parent, const LayoutsWindowOpener &open);

}  // namespace qm
