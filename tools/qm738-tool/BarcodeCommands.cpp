// qm738-tool barcode TEXT [--png FILE ...]: the Code 128 symbol of a label text (values, check
// value, modules, optionally an image of it).
// qm738-tool label --page WxH --dpi X[,Y] [--template FILE.PNT] [--text T] --png OUT: the label page
// exactly as the print job would draw it on a printer of that page size and resolution.
// --dot-aligned on either gives every module the same whole number of dots, as the print dialog's
// "条码按打印机点对齐" does.
//
// Texts on the command line are UTF-8; the program carries label texts as GBK.
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "ToolCommand.h"
#include "labels/Code128.h"
#include "labels/LabelRenderer.h"
#include "labels/PainterBarCanvas.h"
#include "labels/PrintSettings.h"
#include "platform/Gbk.h"

namespace {

// Images are held whole in memory (4 bytes a pixel): at most 20000 pixels a side and 64 Mi pixels
// (256 MiB) in all, which still holds an A4 page at 600 dpi.
constexpr int kMaxSide = 20000;
constexpr int64_t kMaxArea = int64_t{64} << 20;

// Fonts (and so QImage text) need a QGuiApplication; without a display, the offscreen platform.
std::unique_ptr<QGuiApplication> StartGui() {
  if (QGuiApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "qm738-tool";
  static char *argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

std::optional<int> ParseInt(std::string_view s, int min, int max) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
  return v;
}

// UTF-8 to GBK; nothing when a character has no GBK form (it would silently become '?').
std::optional<std::string> ToGbkExactly(const std::string &utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::string gbk = qm::ToGbk(text);
  if (qm::FromGbk(gbk) != text) return std::nullopt;
  return gbk;
}

// Splits "--name value" options and "--name" flags (given with an empty value) from the positional
// arguments. False on an unknown option or a missing value.
bool SplitArgs(const std::vector<std::string> &args, const std::vector<std::string> &known,
               const std::vector<std::string> &flags, std::map<std::string, std::string> &options,
               std::vector<std::string> &positional, std::ostream &err, const char *command) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      positional.push_back(a);
      continue;
    }
    if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
      options[a];
      continue;
    }
    if (std::find(known.begin(), known.end(), a) == known.end()) {
      err << command << ": unknown option " << a << '\n';
      return false;
    }
    if (i + 1 >= args.size()) {
      err << command << ": " << a << " needs a value\n";
      return false;
    }
    options[a] = args[++i];
  }
  return true;
}

bool SavePng(const QImage &image, const std::string &path, std::ostream &err, const char *command) {
  if (image.save(QString::fromStdString(path), "PNG")) return true;
  err << command << ": cannot write " << path << '\n';
  return false;
}

constexpr char kBarcodeUsage[] =
    "usage: qm738-tool barcode TEXT [--png FILE [--length L] [--height H] [--rotation R] [--dot-aligned]]\n";

int Barcode(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  if (!SplitArgs(args, {"--png", "--length", "--height", "--rotation"}, {"--dot-aligned"}, options,
                 positional, err, "barcode") ||
      positional.size() != 1) {
    err << kBarcodeUsage;
    return 2;
  }
  const bool png = options.count("--png") != 0;
  if (!png && !options.empty()) {
    err << "barcode: --length, --height, --rotation and --dot-aligned need --png\n" << kBarcodeUsage;
    return 2;
  }
  const auto option = [&](const char *name, int min, int max, std::optional<int> def) {
    return options.count(name) ? ParseInt(options[name], min, max) : def;
  };
  const std::optional<int> lengthOption = option("--length", 1, kMaxSide, 0);  // 0: twice the modules
  const std::optional<int> height = option("--height", 1, kMaxSide, 60);
  const std::optional<int> rotation = option("--rotation", 0, 3, 0);
  if (!lengthOption || !height || !rotation) {
    err << "barcode: --length and --height take 1.." << kMaxSide << " pixels, --rotation 0..3\n";
    return 2;
  }
  if (int64_t{*lengthOption} * *height > kMaxArea) {
    err << "barcode: --length times --height must not exceed " << kMaxArea << " pixels\n";
    return 2;
  }

  const std::optional<std::string> text = ToGbkExactly(positional[0]);
  std::vector<int> values;
  try {
    if (!text) throw qm::Code128Error();
    values = qm::Code128Encode(*text);
  } catch (const qm::Code128Error &) {
    err << qm::kCode128ErrorUtf8 << '\n';
    return 1;
  }
  if (values.empty()) {
    err << "barcode: TEXT must not be empty\n";
    return 2;
  }
  const int check = qm::Code128CheckValue(values);
  for (size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
  out << '\n' << check << '\n';
  values.push_back(check);
  const std::string modules = qm::Code128Modules(values);
  out << modules << '\n';
  if (!png) return 0;

  constexpr int kMargin = 20;
  const int moduleCount = static_cast<int>(modules.size());
  int length = *lengthOption ? *lengthOption : std::min(2 * moduleCount, kMaxSide);
  if (options.count("--dot-aligned")) {
    // The largest whole module width within the length, at least one dot.
    const int moduleDots = qm::DotAlignedModuleWidth(length, moduleCount);
    const int64_t aligned = int64_t{moduleDots} * moduleCount;
    if (aligned > kMaxSide || aligned * *height > kMaxArea) {
      err << "barcode: " << moduleCount << " modules of whole dots do not fit " << kMaxSide
          << " pixels a side and " << kMaxArea << " pixels in all\n";
      return 2;
    }
    length = static_cast<int>(aligned);
    out << "dot-aligned: " << moduleDots << (moduleDots == 1 ? " dot" : " dots") << " per module, " << length
        << " dots\n";
  }
  const bool upright = *rotation % 2 == 1;
  const int w = (upright ? *height : length) + 2 * kMargin;
  const int h = (upright ? length : *height) + 2 * kMargin;
  // The reference point is the corner the rotation code names, inside the white margin.
  const int x = (*rotation == 0 || *rotation == 1) ? kMargin : w - kMargin;
  const int y = (*rotation == 0 || *rotation == 3) ? kMargin : h - kMargin;

  const auto app = StartGui();
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) {
    err << "barcode: image too large\n";
    return 1;
  }
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    qm::PainterBarCanvas canvas(painter);
    qm::DrawCode128(*text, canvas, x, y, length, *height, *rotation);
  }
  return SavePng(image, options["--png"], err, "barcode") ? 0 : 1;
}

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
  const auto w = cross == std::string::npos ? std::nullopt : ParseInt(page.substr(0, cross), 1, kMaxSide);
  const auto h = cross == std::string::npos ? std::nullopt : ParseInt(page.substr(cross + 1), 1, kMaxSide);
  if (!w || !h || int64_t{*w} * *h > kMaxArea) {
    err << "label: --page takes WIDTHxHEIGHT in printer dots (50 x 30 mm at 203 dpi is 400x240), each 1.."
        << kMaxSide << " and at most " << kMaxArea << " pixels in all\n";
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
    const auto text = ToGbkExactly(options["--text"]);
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

const qmtool::ToolCommandRegistration barcode{
    {"barcode", "TEXT [--png FILE [--length L] [--height H] [--rotation R] [--dot-aligned]]", Barcode}};
const qmtool::ToolCommandRegistration label{{"label",
                                             "--page WxH --dpi X[,Y] [--template FILE.PNT] [--text T] "
                                             "[--dot-aligned] --png OUT  (WxH in printer dots)",
                                             Label}};

}  // namespace
