// qm738-tool label --page WxH --dpi X[,Y] [--template FILE.PNT] [--text T] --png OUT: the label page
// exactly as the print job would draw it on a printer of that page size and resolution.
// --dot-aligned gives every module the same whole number of dots, as the print dialog's
// "条码按打印机点对齐" does. The drawing is the label module's (LabelModule.h); this file checks
// the arguments.
//
// Texts on the command line are UTF-8; the program carries label texts as GBK.
#include "LabelModule.h"
#include "ToolArgs.h"
#include "ToolCli.h"

namespace {

using qmtool::kMaxImageArea;
using qmtool::kMaxImageSide;
using qmtool::ParseInt;
using qmtool::ReportError;
using qmtool::ToolIo;

struct Options {
  std::string page, dpi, templatePath, text, png;
  bool dotAligned = false;
  bool hasText = false;
};

int Label(ToolIo &io, const Options &o) {
  const size_t cross = o.page.find('x');
  const auto w =
      cross == std::string::npos ? std::nullopt : ParseInt(o.page.substr(0, cross), 1, kMaxImageSide);
  const auto h =
      cross == std::string::npos ? std::nullopt : ParseInt(o.page.substr(cross + 1), 1, kMaxImageSide);
  if (!w || !h || int64_t{*w} * *h > kMaxImageArea) {
    ReportError(io, "label",
                "--page takes WIDTHxHEIGHT in printer dots (50 x 30 mm at 203 dpi is 400x240), each 1.." +
                    std::to_string(kMaxImageSide) + " and at most " + std::to_string(kMaxImageArea) +
                    " pixels in all");
    return qmtool::kExitUsage;
  }
  const size_t comma = o.dpi.find(',');
  const auto dpiX = ParseInt(o.dpi.substr(0, comma), 1, 100000);
  const auto dpiY = comma == std::string::npos ? dpiX : ParseInt(o.dpi.substr(comma + 1), 1, 100000);
  if (!dpiX || !dpiY) {
    ReportError(io, "label", "--dpi takes X or X,Y in dots per inch");
    return qmtool::kExitUsage;
  }
  const QmToolLabelPage page{*w,
                             *h,
                             *dpiX,
                             *dpiY,
                             o.templatePath.empty() ? nullptr : o.templatePath.c_str(),
                             o.hasText ? o.text.c_str() : nullptr,
                             o.dotAligned ? 1 : 0,
                             o.png.c_str()};
  return qmtool::RenderLabelPage(io, "label", page);
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  static Options o;
  CLI::App *label = app.add_subcommand(
      "label",
      "the label page exactly as the print job draws it on a printer of that page size and resolution");
  label->add_option("--page", o.page, "WIDTHxHEIGHT in printer dots (50 x 30 mm at 203 dpi is 400x240)")
      ->required();
  label->add_option("--dpi", o.dpi, "X or X,Y: the printer's dots per inch")->required();
  label->add_option(
      "--template", o.templatePath,
      "print settings (.PNT) to draw with, refused as the print dialog refuses them (default: the "
      "default label)");
  label->add_option("--text", o.text, "the label text (UTF-8; it must have a GBK form)")
      ->each([](const std::string &) { o.hasText = true; });
  label->add_flag("--dot-aligned", o.dotAligned,
                  "every bar code module the same whole number of printer dots");
  label->add_option("--png", o.png, "the PNG file to write")->required();
  qmtool::OnRun(*label, result, [&io] { return Label(io, o); });
}

const qmtool::CommandGroupRegistration registration{{"label"}, Add};

}  // namespace
