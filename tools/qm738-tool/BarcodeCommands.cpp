// qm738-tool barcode TEXT [--png FILE ...]: the Code 128 symbol of a label text (values, check
// value, modules, optionally an image of it). --dot-aligned gives every module the same whole
// number of dots, as the print dialog's "条码按打印机点对齐" does. The symbol itself needs no Qt;
// the image is drawn by the label module (LabelModule.h).
//
// Texts on the command line are UTF-8; the program carries label texts as GBK.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "LabelModule.h"
#include "ToolArgs.h"
#include "ToolCli.h"
#include "labels/Code128.h"
#include "platform/Gbk.h"

namespace {

using qmtool::kMaxImageArea;
using qmtool::kMaxImageSide;
using qmtool::ReportError;
using qmtool::ToolIo;

struct Options {
  std::string text, png;
  std::optional<int> length, height, rotation;
  bool dotAligned = false;
};

int Barcode(ToolIo &io, const Options &o) {
  const bool png = !o.png.empty();
  if (!png && (o.length || o.height || o.rotation || o.dotAligned)) {
    ReportError(io, "barcode", "--length, --height, --rotation and --dot-aligned need --png");
    return qmtool::kExitUsage;
  }
  if (int64_t{o.length.value_or(1)} * o.height.value_or(60) > kMaxImageArea) {
    ReportError(io, "barcode",
                "--length times --height must not exceed " + std::to_string(kMaxImageArea) + " pixels");
    return qmtool::kExitUsage;
  }

  const std::optional<std::string> text = qm::GbkFromUtf8Strict(o.text);
  std::vector<int> values;
  try {
    if (!text) throw qm::Code128Error();
    values = qm::Code128Encode(*text);
  } catch (const qm::Code128Error &) {
    ReportError(io, "barcode", qm::kCode128ErrorUtf8);
    return qmtool::kExitFailed;
  }
  if (values.empty()) {
    ReportError(io, "barcode", "TEXT must not be empty");
    return qmtool::kExitUsage;
  }
  const int check = qm::Code128CheckValue(values);
  std::vector<int> symbol = values;
  symbol.push_back(check);
  const std::string modules = qm::Code128Modules(symbol);

  constexpr int kMargin = 20;
  const int moduleCount = static_cast<int>(modules.size());
  const int height = o.height.value_or(60);
  const int rotation = o.rotation.value_or(0);
  int length = o.length.value_or(std::min(2 * moduleCount, kMaxImageSide));  // default: twice the modules
  int moduleDots = 0;
  if (o.dotAligned) {
    // The largest whole module width within the length, at least one dot.
    moduleDots = qm::DotAlignedModuleWidth(length, moduleCount);
    const int64_t aligned = int64_t{moduleDots} * moduleCount;
    if (aligned > kMaxImageSide || aligned * height > kMaxImageArea) {
      ReportError(io, "barcode",
                  std::to_string(moduleCount) + " modules of whole dots do not fit " +
                      std::to_string(kMaxImageSide) + " pixels a side and " + std::to_string(kMaxImageArea) +
                      " pixels in all");
      return qmtool::kExitUsage;
    }
    length = static_cast<int>(aligned);
  }

  if (io.json) {
    nlohmann::ordered_json line{{"values", values}, {"check", check}, {"modules", modules}};
    if (o.dotAligned) {
      line["dotsPerModule"] = moduleDots;
      line["length"] = length;
    }
    io.out << line.dump() << '\n';
  } else {
    io.out << "values:      ";
    for (size_t i = 0; i < values.size(); ++i) io.out << (i ? " " : "") << values[i];
    io.out << "\ncheck:       " << check << "\nmodules:     " << modules << '\n';
    if (o.dotAligned)
      io.out << "dot-aligned: " << moduleDots << (moduleDots == 1 ? " dot" : " dots") << " per module, "
             << length << " dots\n";
  }
  if (!png) return qmtool::kExitOk;

  const bool upright = rotation % 2 == 1;
  const int w = (upright ? height : length) + 2 * kMargin;
  const int h = (upright ? length : height) + 2 * kMargin;
  // The reference point is the corner the rotation code names, inside the white margin.
  const int x = (rotation == 0 || rotation == 1) ? kMargin : w - kMargin;
  const int y = (rotation == 0 || rotation == 3) ? kMargin : h - kMargin;

  const QmToolBarcodeImage image{
      text->data(), static_cast<int>(text->size()), o.png.c_str(), w, h, x, y, length, height, rotation};
  return qmtool::WriteBarcodeImage(io, "barcode", image);
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  static Options o;
  CLI::App *barcode = app.add_subcommand(
      "barcode",
      "the Code 128 symbol of a label text: its values, check value and modules, optionally as an image");
  barcode->add_option("TEXT", o.text, "the label text (UTF-8; it must have a GBK form)")->required();
  barcode->add_option("--png", o.png, "draws the symbol into this PNG file");
  barcode->add_option("--length", o.length, "the symbol's length in pixels (default twice the modules)")
      ->check(CLI::Range(1, kMaxImageSide));
  barcode->add_option("--height", o.height, "the bars' height in pixels (default 60)")
      ->check(CLI::Range(1, kMaxImageSide));
  barcode->add_option("--rotation", o.rotation, "0 to 3: 0, 90, 180 or 270 degrees")->check(CLI::Range(0, 3));
  barcode->add_flag("--dot-aligned", o.dotAligned,
                    "every module the same whole number of pixels (printer dots), as the print dialog's "
                    "\"条码按打印机点对齐\"");
  qmtool::OnRun(*barcode, result, [&io] { return Barcode(io, o); });
}

const qmtool::CommandGroupRegistration registration{{"barcode"}, Add};

}  // namespace
