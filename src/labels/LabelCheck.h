#pragma once
// What is said about a label before it is printed: settings that cannot be used as they stand (a
// list value outside its list, a distance that is no number, a text the encoder refuses), and how
// the label comes out on a printer's page (modules and dots of the bar code, its printed width,
// whether it reads back, parts that leave the page). The print dialog shows these texts under its
// preview; qm738-tool prints the same ones. Texts are UTF-8.
#include <string>
#include <string_view>
#include <vector>

#include "labels/LabelRenderer.h"
#include "labels/PrintSettings.h"

namespace qm {

// How a distance typed into a field reads (see ReadDecimal).
enum class NumberText {
  kNumber,         // the whole text (blanks around it aside) is a number
  kLeadingNumber,  // a number followed by something else ("41,5", "2.5mm"): the number counts
  kEmpty,          // nothing but blanks: 0
  kNoNumber,       // no number at the start ("abc"): 0
};
NumberText ClassifyNumberText(std::string_view text);

// The texts the print dialog shows for settings that are outside their lists.
inline constexpr char kInvalidRotationUtf8[] = "旋转角度无效";
inline constexpr char kInvalidCodeModeUtf8[] = "取码方式无效";

// Problems of the label's own settings, whatever the printer, in the order of the dialog's
// controls: "旋转角度无效", then the distances of the parts that are drawn, e.g.
// "条码宽度“abc”不是数字", "条码宽度“41,5”不是有效数字，按 41 计算", "条码高度未填写". A distance
// is read as GBK bytes. Empty when the settings are usable as they are.
std::vector<std::string> LabelSettingsProblems(const LabelSettings &settings);
// The same with "取码方式无效" for a code mode outside its list first.
std::vector<std::string> PrintSettingsProblems(const PrintSettings &settings);

// A print template that is read as it stands: LoadPrintTemplate (a missing or unreadable file, or
// one without the section "Print", is refused) and, beyond it, a template whose rotation or code
// mode lies outside its list is refused too ("旋转角度无效（cbRotate=7）"), since it would give a
// blank label. False leaves `settings` untouched and `reasonUtf8` says why.
bool LoadUsablePrintTemplate(const std::string &path, PrintSettings &settings, std::string &reasonUtf8);
// The message for a refused template, as the print dialog shows it: "无法打开模板文件“PATH”：REASON".
std::string TemplateRefusalText(std::string_view pathUtf8, std::string_view reasonUtf8);

// The note on a label put on a printer's page of widthPx x heightPx dots measuring widthMm x
// heightMm, as the print job puts it (dot alignment, calibration offset).
struct LabelNote {
  // Plain facts about the bar code as printed, e.g. "模块数 189，每模块 1.73 点，条码宽度 40.9 mm",
  // or with dot alignment "模块数 222，每模块 1 点（模块等宽），条码宽度 27.8 mm（设定 41.0 mm，
  // 按打印机点对齐缩短）": the field keeps the designed width, the note says what is printed and
  // why it differs. Empty when no bar code is drawn.
  std::string line;
  // What will go wrong, each a short text: the settings problems above, a bar code that does not
  // read back on the printer's raster (only then are narrow modules mentioned, with what would
  // help), a bar code or readable text that leaves the page ("字符超出打印区域").
  std::vector<std::string> warnings;
};
LabelNote DescribeLabel(const LabelSettings &settings, int widthPx, int heightPx, float widthMm,
                        float heightMm, const LabelOutput &output);

// The items joined by "；" (empty items left out): one line for the screen or the command line.
std::string JoinNote(const std::vector<std::string> &items);

}  // namespace qm
