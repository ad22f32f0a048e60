#pragma once
// The reads history window at start: "读码历史" of the main window opens it (made the first time,
// on its own connection to the bench's reads database), a read opened in it is shown in the main
// window's fields and log, and its labels are printed again through the print dialog.
#include <string>

namespace qm {

class TfmMain;
class TfmPrintPreview;

// dataDir: the folder of "QM-738 Records". The window is a child of fmMain.
void ConnectReadsHistory(TfmMain &fmMain, TfmPrintPreview &fmPrintPreview, const std::string &dataDir);

}  // namespace qm
