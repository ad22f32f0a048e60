// qm738-tool barcode TEXT [--png FILE ...]: the Code 128 symbol of a label text (values, check
// value, modules, optionally an image of it). --dot-aligned gives every module the same whole
// number of dots, as the print dialog's "条码按打印机点对齐" does. The symbol itself needs no Qt;
// the image is drawn by LabelCommands.cpp where Qt is built.
//
// Texts on the command line are UTF-8; the program carries label texts as GBK.
#include <iostream>
#include <map>
#include <optional>

#include "ToolArgs.h"
#include "ToolCommand.h"
#include "labels/Code128.h"
#include "platform/Gbk.h"

namespace qmtool {

BarcodeImageWriter &BarcodePngWriter() {
  static BarcodeImageWriter writer = nullptr;
  return writer;
}

}  // namespace qmtool

namespace {

using qmtool::kMaxImageArea;
using qmtool::kMaxImageSide;
using qmtool::ParseInt;
using qmtool::SplitArgs;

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
  const std::optional<int> lengthOption = option("--length", 1, kMaxImageSide, 0);  // 0: twice the modules
  const std::optional<int> height = option("--height", 1, kMaxImageSide, 60);
  const std::optional<int> rotation = option("--rotation", 0, 3, 0);
  if (!lengthOption || !height || !rotation) {
    err << "barcode: --length and --height take 1.." << kMaxImageSide << " pixels, --rotation 0..3\n";
    return 2;
  }
  if (int64_t{*lengthOption} * *height > kMaxImageArea) {
    err << "barcode: --length times --height must not exceed " << kMaxImageArea << " pixels\n";
    return 2;
  }

  const std::optional<std::string> text = qm::GbkFromUtf8Strict(positional[0]);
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
  int length = *lengthOption ? *lengthOption : std::min(2 * moduleCount, kMaxImageSide);
  if (options.count("--dot-aligned")) {
    // The largest whole module width within the length, at least one dot.
    const int moduleDots = qm::DotAlignedModuleWidth(length, moduleCount);
    const int64_t aligned = int64_t{moduleDots} * moduleCount;
    if (aligned > kMaxImageSide || aligned * *height > kMaxImageArea) {
      err << "barcode: " << moduleCount << " modules of whole dots do not fit " << kMaxImageSide
          << " pixels a side and " << kMaxImageArea << " pixels in all\n";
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

  const qmtool::BarcodeImageWriter writer = qmtool::BarcodePngWriter();
  if (!writer) {
    err << "barcode: --png is not available in this build (it needs Qt)\n";
    return 2;
  }
  return writer({*text, options["--png"], w, h, x, y, length, *height, *rotation}, err);
}

const qmtool::ToolCommandRegistration barcode{
    {"barcode", "TEXT [--png FILE [--length L] [--height H] [--rotation R] [--dot-aligned]]", Barcode}};

}  // namespace
