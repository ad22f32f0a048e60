#include "labels/ui/LabelPrinter.h"

#include <QDialogButtonBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>

#ifdef QM_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace qm {

float PageMillimetres(int px, int dpi) {
  return static_cast<float>(static_cast<double>(px) / dpi * 25.4);
}

namespace {

// Resolution used when the queue does not tell its own.
constexpr int kFallbackDpi = 300;

#ifdef QM_HAVE_CUPS
// The queue's default resolution ("printer-resolution" default), 0 when it cannot be had. Qt
// does not report it: a QPrinter keeps 1200 dpi (or 96) whatever the queue prints at.
int CupsDefaultResolution(const QString &name) {
  const QByteArray utf8 = name.toUtf8();
  cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, utf8.constData(), nullptr);
  if (!dest) return 0;
  int dpi = 0;
  if (cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    if (ipp_attribute_t *a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
      ipp_res_t units = IPP_RES_PER_INCH;
      int y = 0;
      const int x = ippGetResolution(a, 0, &y, &units);
      dpi = units == IPP_RES_PER_CM ? static_cast<int>(x * 2.54 + 0.5) : x;
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return dpi > 0 && dpi <= 10000 ? dpi : 0;
}
#endif

// Sets the printer to the queue's default resolution. The page layout is in points, so the page
// size and margins stay as they are.
void ApplyDefaultResolution(QPrinter &printer) {
#if defined(QM_HAVE_CUPS)
  const int dpi = CupsDefaultResolution(printer.printerName());
  printer.setResolution(dpi > 0 ? dpi : kFallbackDpi);
#elif defined(Q_OS_WIN)
  // The Windows printer object reports the driver's own resolution in high-resolution mode.
  (void)kFallbackDpi;
  (void)printer;
#else
  // Qt would keep 1200 dpi whatever the printer does.
  printer.setResolution(kFallbackDpi);
#endif
}

std::unique_ptr<QPrinter> OpenPrinter(const QString &name) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(name);
  if (info.isNull()) return nullptr;
  auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  // Without these Qt keeps A4 and its own margins whatever the queue's page is.
  const QPageSize pageSize = info.defaultPageSize();
  if (pageSize.isValid()) printer->setPageSize(pageSize);
  ApplyDefaultResolution(*printer);
  // Margins below the printer's minimum are refused, so ask for exactly the minimum: width() and
  // height() are then the printable area of the page.
  printer->setPageMargins(printer->pageLayout().minimumMargins(), printer->pageLayout().units());
  return printer;
}

class SystemLabelPrinter final : public LabelPrinter {
 public:
  SystemLabelPrinter() {
    names_ = QPrinterInfo::availablePrinterNames();
    if (names_.isEmpty()) return;
    int index = static_cast<int>(names_.indexOf(QPrinterInfo::defaultPrinterName()));
    if (index < 0) index = 0;
    SetCurrentIndex(index);
  }

  QStringList PrinterNames() const override { return names_; }

  int CurrentIndex() const override { return current_; }

  bool SetCurrentIndex(int index) override {
    if (index < 0 || index >= names_.size()) return false;
    std::unique_ptr<QPrinter> printer = OpenPrinter(names_[index]);
    if (!printer) return false;
    printer_ = std::move(printer);
    current_ = index;
    return true;
  }

  std::optional<PrinterPage> CurrentPage() const override {
    if (!printer_) return std::nullopt;
    PrinterPage page{printer_->width(), printer_->height(), printer_->logicalDpiX(), printer_->logicalDpiY()};
    if (page.widthPx <= 0 || page.heightPx <= 0 || page.dpiX <= 0 || page.dpiY <= 0) return std::nullopt;
    return page;
  }

  QString PrintPage(const QString &docName, const DrawPage &draw) override {
    if (!printer_) return QStringLiteral("未安装打印机");
    const QString name = printer_->printerName();
    if (!QPrinterInfo::availablePrinterNames().contains(name))
      return QStringLiteral("打印机“%1”已不可用").arg(name);
    const std::optional<PrinterPage> page = CurrentPage();
    if (!page) return QStringLiteral("无法取得打印机“%1”的纸张大小").arg(name);
    printer_->setDocName(docName);
    QPainter painter;
    if (!painter.begin(printer_.get())) return QStringLiteral("打印机“%1”无法开始打印作业").arg(name);
    try {
      draw(painter, *page);
    } catch (...) {
      // Withdrawing works on Windows; CUPS takes the page anyway, which is why callers check first.
      printer_->abort();
      painter.end();
      return QStringLiteral("绘制标签失败");
    }
    if (!painter.end()) return QStringLiteral("打印作业未能送到打印机“%1”").arg(name);
    return {};
  }

  bool ShowPrintDialog(QWidget *parent) override {
    if (!printer_) {
      // A printer may have been installed since the start.
      names_ = QPrinterInfo::availablePrinterNames();
      if (names_.isEmpty() || !SetCurrentIndex(0)) return false;
    }
    // The dialog works on a copy: Qt's dialog switches the printer it is given as soon as the
    // user picks another one in its list, even if the user then cancels.
    const QString before = printer_->printerName();
    std::unique_ptr<QPrinter> candidate = OpenPrinter(before);
    if (!candidate) candidate = std::make_unique<QPrinter>(QPrinter::HighResolution);
    candidate->setPageLayout(printer_->pageLayout());
    candidate->setResolution(printer_->resolution());
    candidate->setCopyCount(printer_->copyCount());
    candidate->setDuplex(printer_->duplex());
    candidate->setColorMode(printer_->colorMode());
    QPrintDialog dialog(candidate.get(), parent);
    // One page of one label: no page ranges, and no printing to a file instead of a printer.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // The dialog only chooses the printer and its properties; nothing is printed from it, so its
    // confirming button must not say "Print".
    dialog.setWindowTitle(QStringLiteral("打印机属性"));
    for (QDialogButtonBox *buttons : dialog.findChildren<QDialogButtonBox *>()) {
      if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("确定"));
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    // Confirmed: the printer with the page and driver options chosen in the dialog is current.
    const QString chosen = candidate->printerName();
    if (chosen != before) {
      ApplyDefaultResolution(*candidate);
      candidate->setPageMargins(candidate->pageLayout().minimumMargins(), candidate->pageLayout().units());
    }
    printer_ = std::move(candidate);
    if (!names_.contains(chosen)) names_ = QPrinterInfo::availablePrinterNames();
    current_ = static_cast<int>(names_.indexOf(chosen));
    return true;
  }

 private:
  QStringList names_;
  int current_ = -1;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace

std::unique_ptr<LabelPrinter> CreateSystemLabelPrinter() {
  return std::make_unique<SystemLabelPrinter>();
}

}  // namespace qm
