/*
 * Keeps each printer's calibration offset and the dot-alignment choice, and moves them between
 * millimetre text and whole tenths. ReadLabelQuality fills a LabelQuality from the INI section
 * through SetOffset, which clamps every offset. OutputFor then turns the stored tenths into the
 * millimetres the renderer uses. WriteLabelQuality stores them back as one-decimal text.
 */
#include "labels/LabelQuality.h"

#include <algorithm>
#include <cmath>

#include "platform/qt/QtGbk.h"
#include "platform/IniFile.h"

namespace qm {

namespace {

// Appends the entry index to the key stem, e.g. "OffsetX" and 3 give "OffsetX3".
std::string Key(const char *name, int index) {
  return name + std::to_string(index);
}

PrinterOffset Clamped(PrinterOffset o) {
  o.xTenthsMm = std::clamp(o.xTenthsMm, -kMaxOffsetTenthsMm, kMaxOffsetTenthsMm);
  o.yTenthsMm = std::clamp(o.yTenthsMm, -kMaxOffsetTenthsMm, kMaxOffsetTenthsMm);
  return o;
}

}  // namespace

PrinterOffset LabelQuality::OffsetFor(const QString &printer) const {
  for (const Entry &e : offsets) {
    if (e.printer.compare(printer, Qt::CaseInsensitive) == 0) return e.offset;
  }
  return {};
}

// An existing name keeps its place in the vector and only its offset changes, so the first-set
// order survives.
void LabelQuality::SetOffset(const QString &printer, PrinterOffset offset) {
  if (printer.isEmpty()) return;
  offset = Clamped(offset);
  for (Entry &e : offsets) {
    if (e.printer.compare(printer, Qt::CaseInsensitive) == 0) {
      e.offset = offset;
      return;
    }
  }
  offsets.push_back({printer, offset});
}

LabelOutput LabelQuality::OutputFor(const QString &printer) const {
  const PrinterOffset o = OffsetFor(printer);
  LabelOutput out;
  out.dotAligned = dotAligned;
  // Tenths become millimetres here, e.g. 12 gives 1.2 mm.
  out.offsetXMm = o.xTenthsMm / 10.0;
  out.offsetYMm = o.yTenthsMm / 10.0;
  return out;
}

// Example: "0.54" gives 5.4, rounded to 5; "12" gives 120, clamped to 100; "abc" gives 0. A huge
// exponent reads as infinity and returns 0, not the clamp limit.
int OffsetTextToTenths(std::string_view mmText) {
  const double tenths = ReadDecimal(mmText) * 10.0;
  if (!std::isfinite(tenths)) return 0;
  return static_cast<int>(std::clamp<double>(std::round(tenths), -kMaxOffsetTenthsMm, kMaxOffsetTenthsMm));
}

std::string OffsetTenthsToText(int tenths) {
  // The sign is split off first because -5 / 10 and -5 % 10 are 0 and -5 in C++, which would print
  // "0.-5" instead of "-0.5".
  const int magnitude = tenths < 0 ? -tenths : tenths;
  return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + '.' + std::to_string(magnitude % 10);
}

LabelQuality ReadLabelQuality(const IniFile &ini) {
  const LabelQuality d;
  LabelQuality q;
  q.dotAligned = ini.ReadBool(kLabelQualitySection, "DotAligned", d.dotAligned);
  q.verifyBeforePrint = ini.ReadBool(kLabelQualitySection, "VerifyBeforePrint", d.verifyBeforePrint);
  // A negative or missing count reads no entries.
  const int count = std::clamp(ini.ReadInteger(kLabelQualitySection, "OffsetCount", 0), 0, kMaxOffsetEntries);
  for (int i = 1; i <= count; ++i) {
    const QString printer = FromGbk(ini.ReadString(kLabelQualitySection, Key("OffsetPrinter", i), ""));
    const PrinterOffset offset{
        OffsetTextToTenths(ini.ReadString(kLabelQualitySection, Key("OffsetX", i), "")),
        OffsetTextToTenths(ini.ReadString(kLabelQualitySection, Key("OffsetY", i), ""))};
    // The first entry of a name counts, as the first key of a name does.
    const bool known = std::any_of(q.offsets.begin(), q.offsets.end(), [&](const LabelQuality::Entry &e) {
      return e.printer.compare(printer, Qt::CaseInsensitive) == 0;
    });
    // SetOffset would overwrite an earlier entry, so a repeated name is skipped instead. An empty
    // name is dropped by SetOffset.
    if (!known) q.SetOffset(printer, offset);
  }
  return q;
}

void WriteLabelQuality(IniFile &ini, const LabelQuality &quality) {
  if (!ini.HasSection(kLabelQualitySection) && quality == LabelQuality{}) return;
  ini.WriteBool(kLabelQualitySection, "DotAligned", quality.dotAligned);
  ini.WriteBool(kLabelQualitySection, "VerifyBeforePrint", quality.verifyBeforePrint);
  // Entries beyond kMaxOffsetEntries are not written, matching what ReadLabelQuality reads back.
  const int count = static_cast<int>(std::min<size_t>(quality.offsets.size(), kMaxOffsetEntries));
  ini.WriteInteger(kLabelQualitySection, "OffsetCount", count);
  for (int i = 1; i <= count; ++i) {
    const LabelQuality::Entry &e = quality.offsets[static_cast<size_t>(i - 1)];
    ini.WriteString(kLabelQualitySection, Key("OffsetPrinter", i), ToGbk(e.printer));
    ini.WriteString(kLabelQualitySection, Key("OffsetX", i), OffsetTenthsToText(e.offset.xTenthsMm));
    ini.WriteString(kLabelQualitySection, Key("OffsetY", i), OffsetTenthsToText(e.offset.yTenthsMm));
  }
}

LabelQuality LoadLabelQuality(const std::string &path) {
  return ReadLabelQuality(IniFile(path));
}

}  // namespace qm
