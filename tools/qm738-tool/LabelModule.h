#pragma once
// The label module: everything of qm738-tool that needs Qt (label pages, bar code images, printing
// a label on a PC printer, the serial label-printer test) lives in a shared library of its own,
// qm738-tool-labels (.so / .dll), loaded at run time only by the commands that use it. The tool
// itself then starts without loading Qt or ZXing.
//
// Two layers:
//   - the module's C interface (extern "C", plain C types), the only symbols the tool looks up;
//   - the tool's C++ calls in namespace qmtool, which load the module on first use and route its
//     messages into the tool's output and error form. Commands call these.
// The module is looked for beside the tool and in ../lib/qm738 (the Linux package's folder).
#include <cstddef>

extern "C" {

// Raised whenever a structure or function below changes meaning.
#define QMTOOL_LABELS_ABI 1

// Messages of the module: kind 0 a result line for standard output, kind 1 an error (`file` the
// file it concerns, or null). Texts are UTF-8.
typedef void (*QmToolMessage)(void *context, int kind, const char *text, const char *file);

struct QmToolLabelPage {
  int widthPx, heightPx;     // the page in printer dots
  int dpiX, dpiY;            // the printer's resolution
  const char *templatePath;  // print settings (.PNT) to draw with; null: the default label
  const char *textUtf8;      // the label text; null: the template's (or the default's)
  int dotAligned;            // 1: modules of whole dots
  const char *pngPath;       // the image to write
};

struct QmToolBarcodeImage {
  const char *gbkText;  // the label text in GBK
  int gbkSize;
  const char *pngPath;
  int width, height;  // the image, margins included
  int x, y;           // the symbol's reference corner
  int length, barHeight, rotation;
};

struct QmToolLabelPrint {
  const char *printerUtf8;     // the printer's name as the system lists it (letter case ignored)
  const char *asnGbk;          // the read's ASN and short serial (GBK); the print settings'
  const char *shortSerialGbk;  // code mode picks one, as the window does after a read
  const char *optionsPath;     // the options file with the print settings; null: the program's
};

typedef int (*QmToolAbiFn)(void);
typedef int (*QmToolRenderLabelFn)(const struct QmToolLabelPage *, QmToolMessage, void *);
typedef int (*QmToolBarcodeImageFn)(const struct QmToolBarcodeImage *, QmToolMessage, void *);
typedef int (*QmToolPrintLabelFn)(const struct QmToolLabelPrint *, QmToolMessage, void *);
typedef int (*QmToolSerialTestFn)(const char *port, QmToolMessage, void *);
// The module's exported functions (each returns a qm738-tool exit code):
//   int qmtool_labels_abi(void);                      QMTOOL_LABELS_ABI of the module
//   int qmtool_render_label(page, message, context)   "label"
//   int qmtool_barcode_image(image, message, context) "barcode --png"
//   int qmtool_print_label(print, message, context)   one label on a PC printer, read back first
//   int qmtool_serial_test_label(port, message, context)
}

#ifndef QMTOOL_LABELS_MODULE  // the tool's side
#include <string>
#include <string_view>

#include "ToolCli.h"

namespace qmtool {

// What a label print needs: the printer and the read's two codes (GBK, as the read records hold
// them). The label is drawn with the current print settings of the program (the options file's
// sections "Print" and "LabelQuality": template fields, code mode, dot alignment, the printer's
// calibration offset), read back with the bar code decoder unless the settings turned that off,
// and printed only when it reads back as its text.
struct LabelPrintRequest {
  std::string printer;         // UTF-8
  std::string asnGbk;          // printed when the code mode is 0 (the whole ASN)
  std::string shortSerialGbk;  // printed when it is 1
  std::string optionsPath;     // empty: the program's options file (AppPaths::DataFile("Options.ini"))
};

// Prints one label; errors go through ReportError with `command` (e.g. "read"), nothing is
// written to io.out. Returns kExitOk when the page reached the printer's queue; kExitFailed when
// the label did not read back, the printer is unknown or the job failed; kExitUsage when this
// build has no label module.
int PrintLabel(ToolIo &io, std::string_view command, const LabelPrintRequest &request);

// The other calls of the module, for the label, barcode and serial commands.
int RenderLabelPage(ToolIo &io, std::string_view command, const QmToolLabelPage &page);
int WriteBarcodeImage(ToolIo &io, std::string_view command, const QmToolBarcodeImage &image);
int SerialTestLabel(ToolIo &io, std::string_view command, const std::string &port);

}  // namespace qmtool
#endif
