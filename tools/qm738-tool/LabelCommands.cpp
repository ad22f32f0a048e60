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
#include <memory>
#include <optional>

#include "ToolArgs.h"
#include "ToolCli.h"
#include "labels/Code128.h"
#include "labels/LabelRenderer.h"
#include "labels/PainterBarCanvas.h"
#include "labels/PrintSettings.h"
#include "platform/Gbk.h"

namespace {

using qmtool::kMaxImageArea;
using qmtool::kMaxImageSide;
using qmtool::ParseInt;
using qmtool::ReportError;
using qmtool::ToolIo;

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

struct Options {
  std::string page, dpi, templatePath, text, png;
  bool dotAligned = false;
  bool hasText = false;
};

int Label(ToolIo &io, const Options &o) {
  const std::string &page = o.page;
  const size_t cross = page.find('x');
  const auto w =
      cross == std::string::npos ? std::nullopt : ParseInt(page.substr(0, cross), 1, kMaxImageSide);
  const auto h =
      cross == std::string::npos ? std::nullopt : ParseInt(page.substr(cross + 1), 1, kMaxImageSide);
  if (!w || !h || int64_t{*w} * *h > kMaxImageArea) {
    ReportError(io, "label",
                "--page takes WIDTHxHEIGHT in printer dots (50 x 30 mm at 203 dpi is 400x240), each 1.." +
                    std::to_string(kMaxImageSide) + " and at most " + std::to_string(kMaxImageArea) +
                    " pixels in all");
    return qmtool::kExitUsage;
  }
  const std::string &dpi = o.dpi;
  const size_t comma = dpi.find(',');
  const auto dpiX = ParseInt(dpi.substr(0, comma), 1, 100000);
  const auto dpiY = comma == std::string::npos ? dpiX : ParseInt(dpi.substr(comma + 1), 1, 100000);
  if (!dpiX || !dpiY) {
    ReportError(io, "label", "--dpi takes X or X,Y in dots per inch");
    return qmtool::kExitUsage;
  }

  const auto app = StartGui();
  qm::LabelSettings settings = qm::DefaultLabelSettings();
  if (!o.templatePath.empty()) {
    if (!QFileInfo(QString::fromStdString(o.templatePath)).isFile()) {
      ReportError(io, "label", "cannot read", o.templatePath);
      return qmtool::kExitFailed;
    }
    settings = qm::LoadPrintSettings(o.templatePath).label;
  }
  // The dialog selects the loaded face only when it is installed, otherwise its first font.
  settings.fontName = qm::ResolveListEntry(settings.fontName, qm::InstalledFontFamilies());
  if (o.hasText) {
    const auto text = qm::GbkFromUtf8Strict(o.text);
    if (!text) {
      ReportError(io, "label", "--text has a character that GBK cannot hold");
      return qmtool::kExitUsage;
    }
    settings.text = *text;
  }

  qm::LabelOutput output;
  output.dotAligned = o.dotAligned;

  // The page in millimetres, as the print job computes it.
  const auto widthMm = static_cast<float>(*w / static_cast<double>(*dpiX) * 25.4);
  const auto heightMm = static_cast<float>(*h / static_cast<double>(*dpiY) * 25.4);
  QImage image(*w, *h, QImage::Format_RGB32);
  if (image.isNull()) {
    ReportError(io, "label", "image too large");
    return qmtool::kExitFailed;
  }
  image.setDotsPerMeterX(static_cast<int>(std::lround(*dpiX / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(*dpiY / 0.0254)));
  try {
    QPainter painter(&image);
    qm::DrawLabel(settings, painter, *w, *h, widthMm, heightMm, output);
  } catch (const qm::Code128Error &) {
    ReportError(io, "label", qm::kCode128ErrorUtf8);
    return qmtool::kExitFailed;
  }
  if (!image.save(QString::fromStdString(o.png), "PNG")) {
    ReportError(io, "label", "cannot write", o.png);
    return qmtool::kExitFailed;
  }

  // A note on how well the symbol will scan, as the print dialog shows it.
  if (settings.printBarcode && !settings.text.empty()) {
    if (const auto g = qm::ComputeLabelGeometry(settings, *w, *h, widthMm, heightMm, output)) {
      const qm::BarcodeReadability r = qm::AssessBarcode(settings.text, *g, *w, *h);
      if (r.modules) {
        io.out << qm::ReadabilityLine(r).toStdString() << '\n';
        if (r.Warn()) io.out << qm::ReadabilityWarning(r).toStdString() << '\n';
      }
    }
  }
  return qmtool::kExitOk;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  static Options o;
  CLI::App *label = app.add_subcommand(
      "label",
      "the label page exactly as the print job draws it on a printer of that page size and resolution");
  label->add_option("--page", o.page, "WIDTHxHEIGHT in printer dots (50 x 30 mm at 203 dpi is 400x240)")
      ->required();
  label->add_option("--dpi", o.dpi, "X or X,Y: the printer's dots per inch")->required();
  label->add_option("--template", o.templatePath,
                    "print settings (.PNT) to draw with (default: the default label)");
  label->add_option("--text", o.text, "the label text (UTF-8; it must have a GBK form)")
      ->each([](const std::string &) { o.hasText = true; });
  label->add_flag("--dot-aligned", o.dotAligned,
                  "every bar code module the same whole number of printer dots");
  label->add_option("--png", o.png, "the PNG file to write")->required();
  qmtool::OnRun(*label, result, [&io] { return Label(io, o); });
}

const qmtool::CommandGroupRegistration registration{Add};

}  // namespace
