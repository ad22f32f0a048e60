// qm738-tool-labels: the Qt side of qm738-tool (LabelModule.h). The label page and the bar code
// image are drawn as the print job draws them; a label is printed the way the print dialog prints
// after a read; the serial test is the main window's. Messages go back through the caller's
// QmToolMessage, in UTF-8.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define QMTOOL_LABELS_MODULE
#include "../LabelModule.h"
#include "labels/BarcodeReadBack.h"
#include "labels/Code128.h"
#include "labels/LabelCheck.h"
#include "labels/LabelQuality.h"
#include "labels/LabelRenderer.h"
#include "labels/PainterBarCanvas.h"
#include "labels/PrintSettings.h"
#include "labels/ui/LabelPrinter.h"
#include "platform/AppPaths.h"
#include "platform/Gbk.h"
#include "serial/LabelPrinterTest.h"

#ifdef _WIN32
#define QMTOOL_EXPORT extern "C" __declspec(dllexport)
#else
#define QMTOOL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The tool's exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Qt's own notes (a missing runtime folder, font fallbacks) would break the tool's rule of one
// error line; only its critical messages are passed on, as errors.
QmToolMessage qtMessageTarget = nullptr;
void *qtMessageContext = nullptr;

void QtMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
  if ((type == QtCriticalMsg || type == QtFatalMsg) && qtMessageTarget)
    qtMessageTarget(qtMessageContext, 1, text.toUtf8().constData(), nullptr);
}

struct Messages {
  QmToolMessage message;
  void *context;
  Messages(QmToolMessage m, void *c) : message(m), context(c) {
    qtMessageTarget = m;
    qtMessageContext = c;
  }
  void Line(const QString &text) const { message(context, 0, text.toUtf8().constData(), nullptr); }
  void Error(const QString &text, const std::string &file = {}) const {
    message(context, 1, text.toUtf8().constData(), file.empty() ? nullptr : file.c_str());
  }
};

// Fonts (and so QImage text) and the printers need a QGuiApplication; without a display, the
// offscreen platform. It lives until the process ends.
void StartGui() {
  qInstallMessageHandler(QtMessage);
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "qm738-tool";
  static char *argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// The note of the print dialog; its check box is --dot-aligned here.
QString ToolNoteWarnings(std::vector<std::string> warnings) {
  static const std::string dialogAdvice = "建议勾选“条码按打印机点对齐”";
  for (std::string &w : warnings)
    if (w == dialogAdvice) w = "建议加 --dot-aligned（条码按打印机点对齐）";
  return QString::fromStdString(qm::JoinNote(warnings));
}

}  // namespace

QMTOOL_EXPORT int qmtool_labels_abi(void) {
  return QMTOOL_LABELS_ABI;
}

QMTOOL_EXPORT int qmtool_render_label(const QmToolLabelPage *p, QmToolMessage message, void *context) {
  const Messages out{message, context};
  StartGui();
  qm::LabelSettings settings = qm::DefaultLabelSettings();
  if (p->templatePath) {
    // A template is refused as the print dialog refuses it, with the dialog's texts.
    qm::PrintSettings loaded;
    std::string reason;
    if (!qm::LoadUsablePrintTemplate(p->templatePath, loaded, reason)) {
      out.Error(QString::fromStdString(qm::TemplateRefusalText(p->templatePath, reason)), p->templatePath);
      return kExitFailed;
    }
    settings = loaded.label;
  }
  // The dialog selects the loaded face only when it is installed, otherwise its first font.
  settings.fontName = qm::ResolveListEntry(settings.fontName, qm::InstalledFontFamilies());
  if (p->textUtf8) {
    const auto text = qm::GbkFromUtf8Strict(p->textUtf8);
    if (!text) {
      out.Error(QStringLiteral("--text has a character that GBK cannot hold"));
      return kExitUsage;
    }
    settings.text = *text;
  }
  qm::LabelOutput output;
  output.dotAligned = p->dotAligned != 0;

  // The page in millimetres, as the print job computes it.
  const float widthMm = qm::PageMillimetres(p->widthPx, p->dpiX);
  const float heightMm = qm::PageMillimetres(p->heightPx, p->dpiY);
  QImage image(p->widthPx, p->heightPx, QImage::Format_RGB32);
  if (image.isNull()) {
    out.Error(QStringLiteral("image too large"));
    return kExitFailed;
  }
  image.setDotsPerMeterX(static_cast<int>(std::lround(p->dpiX / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(p->dpiY / 0.0254)));
  try {
    QPainter painter(&image);
    qm::DrawLabel(settings, painter, p->widthPx, p->heightPx, widthMm, heightMm, output);
  } catch (const qm::Code128Error &) {
    out.Error(QString::fromUtf8(qm::kCode128ErrorUtf8));
    return kExitFailed;
  }
  if (!image.save(QString::fromUtf8(p->pngPath), "PNG")) {
    out.Error(QStringLiteral("cannot write"), p->pngPath);
    return kExitFailed;
  }

  // The note the print dialog shows under its preview: the bar code as printed, and what will go
  // wrong (a symbol that does not read back, parts off the page).
  const qm::LabelNote note = qm::DescribeLabel(settings, p->widthPx, p->heightPx, widthMm, heightMm, output);
  if (!note.line.empty()) out.Line(QString::fromStdString(note.line));
  if (!note.warnings.empty()) out.Line(ToolNoteWarnings(note.warnings));
  return kExitOk;
}

QMTOOL_EXPORT int qmtool_barcode_image(const QmToolBarcodeImage *r, QmToolMessage message, void *context) {
  const Messages out{message, context};
  StartGui();
  QImage image(r->width, r->height, QImage::Format_RGB32);
  if (image.isNull()) {
    out.Error(QStringLiteral("image too large"));
    return kExitFailed;
  }
  image.fill(Qt::white);
  try {
    QPainter painter(&image);
    qm::PainterBarCanvas canvas(painter);
    qm::DrawCode128(std::string(r->gbkText, static_cast<size_t>(r->gbkSize)), canvas, r->x, r->y, r->length,
                    r->barHeight, r->rotation);
  } catch (const qm::Code128Error &) {
    out.Error(QString::fromUtf8(qm::kCode128ErrorUtf8));
    return kExitFailed;
  }
  if (!image.save(QString::fromUtf8(r->pngPath), "PNG")) {
    out.Error(QStringLiteral("cannot write"), r->pngPath);
    return kExitFailed;
  }
  return kExitOk;
}

QMTOOL_EXPORT int qmtool_print_label(const QmToolLabelPrint *r, QmToolMessage message, void *context) {
  const Messages out{message, context};
  StartGui();
  const std::string optionsPath = r->optionsPath ? r->optionsPath : qm::AppPaths::DataFile("Options.ini");
  const qm::PrintSettings saved = qm::LoadPrintSettings(optionsPath);
  const qm::LabelQuality quality = qm::LoadLabelQuality(optionsPath);
  qm::LabelSettings settings = saved.label;
  // Settings outside their lists would give a blank label or no text: refused, as the dialog does.
  if (settings.rotateIndex < 0 || settings.rotateIndex > 3) {
    out.Error(QString::fromUtf8(qm::kInvalidRotationUtf8) + QStringLiteral("，标签未打印"), optionsPath);
    return kExitFailed;
  }
  if (saved.getCodeMode != 0 && saved.getCodeMode != 1) {
    out.Error(QString::fromUtf8(qm::kInvalidCodeModeUtf8) + QStringLiteral("，标签未打印"), optionsPath);
    return kExitFailed;
  }
  settings.text = saved.getCodeMode == 1 ? r->shortSerialGbk : r->asnGbk;
  settings.fontName = qm::ResolveListEntry(settings.fontName, qm::InstalledFontFamilies());

  const std::unique_ptr<qm::LabelPrinter> printer = qm::CreateSystemLabelPrinter();
  const QStringList names = printer->PrinterNames();
  const QString wanted = QString::fromUtf8(r->printerUtf8);
  qsizetype index = -1;
  for (qsizetype i = 0; i < names.size() && index < 0; ++i)
    if (names[i].compare(wanted, Qt::CaseInsensitive) == 0) index = i;
  if (index < 0) {
    out.Error(QStringLiteral("没有名为“%1”的打印机，标签未打印（已安装：%2）")
                  .arg(wanted, names.isEmpty() ? QStringLiteral("无") : names.join(QStringLiteral("、"))));
    return kExitFailed;
  }
  printer->SetCurrentIndex(static_cast<int>(index));
  const std::optional<qm::PrinterPage> page = printer->CurrentPage();
  if (!page) {
    out.Error(QStringLiteral("无法取得打印机的纸张大小，标签未打印"));
    return kExitFailed;
  }
  const qm::LabelOutput output = quality.OutputFor(names[index]);
  const float widthMm = qm::PageMillimetres(page->widthPx, page->dpiX);
  const float heightMm = qm::PageMillimetres(page->heightPx, page->dpiY);
  // The encoder runs before the job starts: a started job is printed even when aborted.
  try {
    qm::CheckLabel(settings);
  } catch (const qm::Code128Error &) {
    out.Error(QStringLiteral("条码内容无效（%1），标签未打印").arg(QString::fromUtf8(qm::kCode128ErrorUtf8)));
    return kExitFailed;
  }
  if (quality.verifyBeforePrint) {
    const qm::BarcodeReadBack check =
        qm::ReadBackBarcode(settings, page->widthPx, page->heightPx, widthMm, heightMm, output);
    if (check.Unreadable()) {
      const auto g =
          qm::ComputeLabelGeometry(settings, page->widthPx, page->heightPx, widthMm, heightMm, output);
      const bool outside =
          g && qm::AssessBarcode(settings.text, *g, page->widthPx, page->heightPx).outsidePage;
      out.Error(QStringLiteral("条码无法识读，未打印（%1）")
                    .arg(outside ? QStringLiteral("条码超出打印区域，请调整边距、宽度或打印机偏移")
                         : output.dotAligned
                             ? QStringLiteral("可加大条码宽度")
                             : QStringLiteral("可在打印设置中勾选“条码按打印机点对齐”或加大条码宽度")));
      return kExitFailed;
    }
  }
  const QString problem = printer->PrintPage(
      QStringLiteral("QM-738"), [&settings, &output](QPainter &painter, const qm::PrinterPage &p) {
        qm::DrawLabel(settings, painter, p.widthPx, p.heightPx, qm::PageMillimetres(p.widthPx, p.dpiX),
                      qm::PageMillimetres(p.heightPx, p.dpiY), output);
      });
  if (!problem.isEmpty()) {
    out.Error(problem + QStringLiteral("，标签未打印"));
    return kExitFailed;
  }
  return kExitOk;
}

QMTOOL_EXPORT int qmtool_serial_test_label(const char *port, QmToolMessage message, void *context) {
  const Messages out{message, context};
  // Qt Serial Port wants an application object for its notifiers.
  qInstallMessageHandler(QtMessage);
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "qm738-tool";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  const std::string portName = port;
  qm::TComm comm;
  comm.SetMessageHandler(
      [&out, &portName](const std::string &text) { out.Error(QString::fromStdString(text), portName); });
  qm::SetUpComm1(comm);
  // COM1 to COM16 name the port of that number (/dev/ttyS0 to /dev/ttyS15 outside Windows).
  int number = 0;
  const bool com = portName.size() >= 4 && portName.size() <= 5 && portName.compare(0, 3, "COM") == 0 &&
                   portName[3] != '0' && portName.find_first_not_of("0123456789", 3) == std::string::npos &&
                   (number = std::stoi(portName.substr(3))) >= 1 && number <= qm::kComPortCount;
  if (com)
    comm.SetCommPort(static_cast<qm::TComPortNumber>(number - 1));
  else
    comm.SetDeviceName(portName);

  switch (qm::RunLabelPrinterTest(comm)) {
    case qm::LabelPrinterTestResult::Sent:
      return kExitOk;
    case qm::LabelPrinterTestResult::PortNotOpened:
      return kExitFailed;  // the component has said why
    case qm::LabelPrinterTestResult::WriteFailed:
      out.Error(QStringLiteral("writing failed"), portName);
      return kExitFailed;
  }
  return kExitFailed;
}
