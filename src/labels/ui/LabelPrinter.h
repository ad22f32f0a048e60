#pragma once
// The printer as the print dialog sees it: the installed printers, the current one, its printable
// page in device pixels with its resolution, one-page jobs drawn by a callback, and the system
// print dialog. SystemLabelPrinter does it with Qt's printing (the spooler on Windows, CUPS on
// Linux); tests use their own implementation that records the pages.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace qm {

// The printable area of the current printer's page, as the printer lays it out.
struct PrinterPage {
  int widthPx = 0;  // printable width in device pixels
  int heightPx = 0;
  int dpiX = 0;  // device pixels per inch
  int dpiY = 0;

  bool operator==(const PrinterPage &) const = default;
};

// The page size in millimetres from pixels and resolution: px / dpi * 25.4, in single precision.
// The print job and the preview both use it, so that they lay out the same label.
float PageMillimetres(int px, int dpi);

class LabelPrinter {
 public:
  using DrawPage = std::function<void(QPainter &painter, const PrinterPage &page)>;

  virtual ~LabelPrinter() = default;

  // The installed printers, in the platform's order (the list the dialog offers).
  virtual QStringList PrinterNames() const = 0;
  // Index of the current printer in PrinterNames(); -1 when there is none.
  virtual int CurrentIndex() const = 0;
  // Makes the printer at that index current, with its default page and resolution. False (and
  // nothing changed) for an index outside the list.
  virtual bool SetCurrentIndex(int index) = 0;
  // The current printer's printable page; nothing when no printer is installed or its page size
  // or resolution cannot be had.
  virtual std::optional<PrinterPage> CurrentPage() const = 0;
  // Prints one page on the current printer as a job named docName: draw paints it in
  // (0, 0)-(widthPx, heightPx) of the page it is given. Returns an empty text when the page
  // reached the spooler, otherwise a short description of the problem (in Chinese, for the
  // user). Whatever may fail in drawing must have been checked before: a started job cannot be
  // withdrawn on every platform.
  virtual QString PrintPage(const QString &docName, const DrawPage &draw) = 0;
  // The system print dialog for the current printer, where the user can pick another printer and
  // its page and driver settings. True when the user confirmed it: its choice is then current
  // (PrinterNames() may have been refreshed to include it).
  virtual bool ShowPrintDialog(QWidget *parent) = 0;
};

// The printers of the platform through QPrinter. The current printer starts as the platform's
// default printer (or the first one). Its page is the printer's default page size with the
// smallest margins the printer allows, at the queue's default resolution.
std::unique_ptr<LabelPrinter> CreateSystemLabelPrinter();

}  // namespace qm
