/*
 * Checks label and print settings and reports each problem as a UTF-8 sentence, refuses loaded
 * templates whose rotation or code mode is out of range, and builds the note shown for a label.
 * DescribeLabel combines the field checks with the computed geometry, AssessBarcode and an actual
 * read-back of the rendered symbol, adding a line with module count, dots per module and printed
 * width when a bar code will be drawn. JoinNote then turns the warnings into one line.
 */
#include "labels/LabelCheck.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "labels/BarcodeReadBack.h"
#include "labels/Code128.h"
#include "platform/Gbk.h"

namespace qm {

namespace {

// The same six blanks that CheckDistance skips with find_first_not_of.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number with a fixed count of decimals, independent of the locale.
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A failed conversion shows "?" rather than a truncated number.
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A distance field's problem, or nothing: "条码宽度“abc”不是数字".
void CheckDistance(const char *captionUtf8, const std::string &gbk, std::vector<std::string> &problems) {
  const std::string caption = captionUtf8;
  switch (ClassifyNumberText(gbk)) {
    case NumberText::kNumber:
      return;
    case NumberText::kEmpty:
      problems.push_back(caption + "未填写");
      return;
    case NumberText::kNoNumber:
      problems.push_back(caption + "“" + Utf8FromGbk(gbk) + "”不是数字");
      return;
    case NumberText::kLeadingNumber: {
      // The full field is quoted, but the value named as used is only the prefix
      // DecimalPrefixLength reads, with its leading blanks removed.
      const std::string_view read = std::string_view(gbk).substr(0, DecimalPrefixLength(gbk));
      const size_t first = read.find_first_not_of(" \t\n\v\f\r");
      problems.push_back(caption + "“" + Utf8FromGbk(gbk) + "”不是有效数字，按 " +
                         std::string(read.substr(first == std::string_view::npos ? 0 : first)) + " 计算");
      return;
    }
  }
}

// Millimetres of a length in dots along the page axis that the bar code length is measured on.
double DotsToMm(int dots, int px, float sizeMm) {
  // A page width of 0 pixels gives 0 mm instead of dividing by zero.
  return px > 0 ? dots * static_cast<double>(sizeMm) / px : 0.0;
}

}  // namespace

NumberText ClassifyNumberText(std::string_view text) {
  // Nothing readable and only blanks means empty; something read followed only by blanks is a
  // number; anything else after the read part makes a leading number.
  const size_t read = DecimalPrefixLength(text);
  if (read == 0) {
    for (char c : text)
      if (!IsBlank(c)) return NumberText::kNoNumber;
    return NumberText::kEmpty;
  }
  for (size_t i = read; i < text.size(); ++i)
    if (!IsBlank(text[i])) return NumberText::kLeadingNumber;
  return NumberText::kNumber;
}

std::vector<std::string> LabelSettingsProblems(const LabelSettings &s) {
  std::vector<std::string> problems;
  // Rotation is checked whatever is printed; the distance fields are checked only for the parts
  // that are printed.
  if (s.rotateIndex < 0 || s.rotateIndex > 3) problems.emplace_back(kInvalidRotationUtf8);
  if (s.printBarcode) {
    CheckDistance("条码左边距", s.barcodeLeftMargin, problems);
    CheckDistance("条码上边距", s.barcodeTopMargin, problems);
    CheckDistance("条码高度", s.barcodeHeight, problems);
    CheckDistance("条码宽度", s.barcodeWidth, problems);
    // An empty text is not reported; a nonempty one with 0 modules is one the encoder refuses.
    if (!s.text.empty() && Code128ModuleCount(s.text) == 0)
      problems.push_back(std::string("条码内容无效：") + kCode128ErrorUtf8);
  }
  if (s.printText) {
    CheckDistance("字符左边距", s.textLeftMargin, problems);
    CheckDistance("字符上边距", s.textTopMargin, problems);
    CheckDistance("字体高度", s.fontHeight, problems);
  }
  return problems;
}

std::vector<std::string> PrintSettingsProblems(const PrintSettings &settings) {
  std::vector<std::string> problems;
  if (settings.getCodeMode < 0 || settings.getCodeMode > 1) problems.emplace_back(kInvalidCodeModeUtf8);
  for (std::string &p : LabelSettingsProblems(settings.label)) problems.push_back(std::move(p));
  return problems;
}

// Loads into a local copy, so `settings` is untouched on every refusal; unlike
// LabelSettingsProblems, an out-of-range rotation or code mode refuses the template, with the
// stored value appended to the reason.
bool LoadUsablePrintTemplate(const std::string &path, PrintSettings &settings, std::string &reasonUtf8) {
  PrintSettings loaded;
  if (!LoadPrintTemplate(path, loaded, reasonUtf8)) return false;
  if (loaded.label.rotateIndex < 0 || loaded.label.rotateIndex > 3) {
    reasonUtf8 =
        std::string(kInvalidRotationUtf8) + "（cbRotate=" + std::to_string(loaded.label.rotateIndex) + "）";
    return false;
  }
  if (loaded.getCodeMode < 0 || loaded.getCodeMode > 1) {
    reasonUtf8 =
        std::string(kInvalidCodeModeUtf8) + "（cbGetCodeMode=" + std::to_string(loaded.getCodeMode) + "）";
    return false;
  }
  settings = std::move(loaded);
  return true;
}

std::string TemplateRefusalText(std::string_view pathUtf8, std::string_view reasonUtf8) {
  return "无法打开模板文件“" + std::string(pathUtf8) + "”：" + std::string(reasonUtf8);
}

LabelNote DescribeLabel(const LabelSettings &s, int widthPx, int heightPx, float widthMm, float heightMm,
                        const LabelOutput &output) {
  LabelNote note;
  note.warnings = LabelSettingsProblems(s);
  const std::optional<LabelGeometry> g =
      ComputeLabelGeometry(s, widthPx, heightPx, widthMm, heightMm, output);
  // Without geometry or text, only the field warnings are returned.
  if (!g || s.text.empty()) return note;

  const int modules = Code128ModuleCount(s.text);
  if (s.printBarcode && modules > 0) {
    const BarcodeReadability r = AssessBarcode(s.text, *g, widthPx, heightPx);
    // The geometry computed without `output`, compared below with g's length to tell whether dot
    // alignment changed it.
    const int designed = ComputeLabelGeometry(s, widthPx, heightPx, widthMm, heightMm)->barLength;
    // True for a number and for a leading number, whose read part still sets the width.
    const bool widthOk = ClassifyNumberText(s.barcodeWidth) != NumberText::kNoNumber &&
                         ClassifyNumberText(s.barcodeWidth) != NumberText::kEmpty;
    // A bar code without dots gets no description line, only the warnings that are not already
    // covered by a field problem.
    if (g->barLength <= 0 || g->barHeight <= 0) {
      // A field that is no number has been named already; a number that gives no dots has not.
      if (widthOk && g->barLength <= 0) note.warnings.emplace_back("条码宽度不足 1 点，条码不会打印");
      const NumberText height = ClassifyNumberText(s.barcodeHeight);
      if (g->barHeight <= 0 && height != NumberText::kNoNumber && height != NumberText::kEmpty)
        note.warnings.emplace_back("条码高度不足 1 点，条码不会打印");
    } else {
      note.line = "模块数 " + std::to_string(modules) + "，每模块 " +
                  (r.evenModules ? std::to_string(g->barLength / modules) + " 点（模块等宽）"
                                 : Fixed(r.dotsPerModule, 2) + " 点") +
                  "，条码宽度 " + Fixed(DotsToMm(g->barLength, widthPx, widthMm), 1) + " mm";
      if (g->barLength != designed) {
        // Dot alignment changed the length: the field still holds the designed one.
        note.line += "（设定 " + Fixed(ReadDecimal(s.barcodeWidth), 1) + " mm，按打印机点对齐" +
                     (g->barLength < designed ? "缩短" : "加长") + "）";
      }
      if (r.outsidePage) note.warnings.emplace_back("条码超出打印区域");
      // The symbol as the printer gets it, read back: narrow modules matter only when it fails.
      const BarcodeReadBack back = ReadBackBarcode(s, widthPx, heightPx, widthMm, heightMm, output);
      // A symbol off the page is already warned about, so it gets no second warning as unreadable.
      if (back.Unreadable() && !r.outsidePage) {
        std::string why = "条码无法识读";
        if (r.tooNarrow) why += "（条码模块过窄）";
        note.warnings.push_back(why);
        // The alignment advice is preferred; widening is suggested only when the modules are too
        // narrow and alignment would not help.
        if (r.alignmentHelps)
          note.warnings.emplace_back("建议勾选“条码按打印机点对齐”");
        else if (r.tooNarrow)
          note.warnings.emplace_back("可加大条码宽度");
      }
    }
  }
  if (s.printText) {
    // Only text that is actually printed is measured, and it is checked against the page in dots.
    const QRectF text = LabelTextBounds(s, *g, heightPx, heightMm);
    // Half a dot of antialiasing beyond the edge is no clipping.
    if (!text.isEmpty() && (text.left() < -0.5 || text.top() < -0.5 || text.right() > widthPx + 0.5 ||
                            text.bottom() > heightPx + 0.5))
      note.warnings.emplace_back("字符超出打印区域");
  }
  return note;
}

// Empty items are skipped, so {"a", "", "b"} gives "a；b" with no doubled separator.
std::string JoinNote(const std::vector<std::string> &items) {
  std::string joined;
  for (const std::string &item : items) {
    if (item.empty()) continue;
    if (!joined.empty()) joined += "；";
    joined += item;
  }
  return joined;
}

}  // namespace qm
