// qm738-tool label --page WxH --dpi X[,Y] [--template FILE.PNT] [--text T] --png OUT: the label page
// exactly as the print job would draw it on a printer of that page size and resolution.
// --dot-aligned gives every module the same whole number of dots, as the print dialog's
// "条码按打印机点对齐" does. This file also draws the image of "barcode --png". Both need Qt Gui.
//
// Texts on the command line are UTF-8; the program carries label texts as GBK.
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "ToolArgs.h"
#include "ToolCommand.h"
#include "labels/Code128.h"
#include "labels/LabelRenderer.h"
#include "labels/PainterBarCanvas.h"
#include "labels/PrintSettings.h"
#include "platform/Gbk.h"

namespace {

using qmtool::kMaxImageArea;
using qmtool::kMaxImageSide;
using qmtool::ParseInt;
using qmtool::SplitArgs;

// Fonts (and so QImage text) need a QGuiApplication; without a display, the offscreen platform.
std::unique_ptr<QGuiApplication> StartGui() {
  if (QGuiApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "qm738-tool";
  static char *argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

bool SavePng(const QImage &image, const std::string &path, std::ostream &err, const char *command) {
  if (image.save(QString::fromStdString(path), "PNG")) return true;
  err << command << ": cannot write " << path << '\n';
  return false;
}

int BarcodePng(const qmtool::BarcodeImageRequest &r, std::ostream &err) {
  const auto app = StartGui();
  QImage image(r.width, r.height, QImage::Format_RGB32);
  if (image.isNull()) {
    err << "barcode: image too large\n";
    return 1;
  }
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    qm::PainterBarCanvas canvas(painter);
    qm::DrawCode128(r.gbkText, canvas, r.x, r.y, r.length, r.barHeight, r.rotation);
  }
  return SavePng(image, r.pngPath, err, "barcode") ? 0 : 1;
}

// Set before main() runs, like the command registrations.
const bool pngWriterSet = (qmtool::BarcodePngWriter() = BarcodePng, true);

constexpr char kLabelUsage[] =
    "usage: qm738-tool label --page WxH --dpi X[,Y] [--template FILE.PNT] [--text T] [--dot-aligned] --png "
    "OUT\n";

int Label(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  if (!SplitArgs(args, {"--page", "--dpi", "--template", "--text", "--png"}, {"--dot-aligned"}, options,
                 positional, err, "label") ||
      !positional.empty() || !options.count("--page") || !options.count("--dpi") || !options.count("--png")) {
    err << kLabelUsage;
    return 2;
  }
  const std::string &page = options["--page"];
  const size_t cross = page.find('x');
  const auto w =
      cross == std::string::npos ? std::nullopt : ParseInt(page.substr(0, cross), 1, kMaxImageSide);
  const auto h =
      cross == std::string::npos ? std::nullopt : ParseInt(page.substr(cross + 1), 1, kMaxImageSide);
  if (!w || !h || int64_t{*w} * *h > kMaxImageArea) {
    err << "label: --page takes WIDTHxHEIGHT in printer dots (50 x 30 mm at 203 dpi is 400x240), each 1.."
        << kMaxImageSide << " and at most " << kMaxImageArea << " pixels in all\n";
    return 2;
  }
  const std::string &dpi = options["--dpi"];
  const size_t comma = dpi.find(',');
  const auto dpiX = ParseInt(dpi.substr(0, comma), 1, 100000);
  const auto dpiY = comma == std::string::npos ? dpiX : ParseInt(dpi.substr(comma + 1), 1, 100000);
  if (!dpiX || !dpiY) {
    err << "label: --dpi takes X or X,Y in dots per inch\n";
    return 2;
  }

  const auto app = StartGui();
  qm::LabelSettings settings = qm::DefaultLabelSettings();
  if (options.count("--template")) {
    const std::string &path = options["--template"];
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
      err << "label: cannot read " << path << '\n';
      return 1;
    }
    settings = qm::LoadPrintSettings(path).label;
  }
  // The dialog selects the loaded face only when it is installed, otherwise its first font.
  settings.fontName = qm::ResolveListEntry(settings.fontName, qm::InstalledFontFamilies());
  if (options.count("--text")) {
    const auto text = qm::GbkFromUtf8Strict(options["--text"]);
    if (!text) {
      err << "label: --text has a character that GBK cannot hold\n";
      return 2;
    }
    settings.text = *text;
  }

  qm::LabelOutput output;
  output.dotAligned = options.count("--dot-aligned") != 0;

  // The page in millimetres, as the print job computes it.
  const auto widthMm = static_cast<float>(*w / static_cast<double>(*dpiX) * 25.4);
  const auto heightMm = static_cast<float>(*h / static_cast<double>(*dpiY) * 25.4);
  QImage image(*w, *h, QImage::Format_RGB32);
  if (image.isNull()) {
    err << "label: image too large\n";
    return 1;
  }
  image.setDotsPerMeterX(static_cast<int>(std::lround(*dpiX / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(*dpiY / 0.0254)));
  try {
    QPainter painter(&image);
    qm::DrawLabel(settings, painter, *w, *h, widthMm, heightMm, output);
  } catch (const qm::Code128Error &) {
    err << qm::kCode128ErrorUtf8 << '\n';
    return 1;
  }
  if (!SavePng(image, options["--png"], err, "label")) return 1;

  // A note on how well the symbol will scan, as the print dialog shows it.
  if (settings.printBarcode && !settings.text.empty()) {
    if (const auto g = qm::ComputeLabelGeometry(settings, *w, *h, widthMm, heightMm, output)) {
      const qm::BarcodeReadability r = qm::AssessBarcode(settings.text, *g, *w, *h);
      if (r.modules) {
        out << qm::ReadabilityLine(r).toStdString() << '\n';
        if (r.Warn()) out << qm::ReadabilityWarning(r).toStdString() << '\n';
      }
    }
  }
  return 0;
}

const qmtool::ToolCommandRegistration label{{"label",
                                             "--page WxH --dpi X[,Y] [--template FILE.PNT] [--text T] "
                                             "[--dot-aligned] --png OUT  (WxH in printer dots)",
                                             Label}};

}  // namespace
