/*
 * Reads the instrument's print layouts, then either passes them to the window opener or shows why
 * the read failed.
 */
#include "layouts/ui/InstrumentLayouts.h"

#include "layouts/LayoutExchange.h"
#include "platform/qt/QtGbk.h"
#include "platform/ui/MessageService.h"

namespace qm {

void ShowInstrumentLayouts(InstrumentLink &link, QWidget *parent, const LayoutsWindowOpener &open) {
  PrintLayoutBlock block;
  int row = 0;
  const LayoutReadResult result = ReadPrintLayouts(link, block, &row);
  // Any result other than kOk ends here without calling the opener.
  if (result != LayoutReadResult::kOk) {
    MessageService::Instance().Info(parent, FromGbk(LayoutReadMessage(result)));
    return;
  }
  if (open) open(block, row);
}

}  // namespace qm
