#pragma once
// Settings of the print dialog that make labels scan, kept in a section of their own ("LabelQuality")
// of the options file, apart from the 19 keys of the section "Print" that templates share:
//   DotAligned=0            bar code modules of whole printer dots (see LabelOutput)
//   VerifyBeforePrint=1     read every label back before it is printed (BarcodeReadBack)
//   OffsetCount=N           calibration offsets of N printers, entries 1..N:
//   OffsetPrinter1=NAME       the printer's name as the platform lists it
//   OffsetX1=0.5              millimetres to the right (negative: left), -10..10, one decimal
//   OffsetY1=-1.2             millimetres down (negative: up)
// Printer names compare without regard to letter case, as the print settings' printer does.
#include <QString>
#include <string>
#include <vector>

#include "labels/LabelRenderer.h"

namespace qm {

class IniFile;

inline constexpr char kLabelQualitySection[] = "LabelQuality";
// The offset range in tenths of a millimetre: -10.0 .. 10.0 mm.
inline constexpr int kMaxOffsetTenthsMm = 100;
// More entries than any PC has printers; a hand-edited count beyond it reads only this many.
inline constexpr int kMaxOffsetEntries = 256;

// A printer's calibration, in tenths of a millimetre so that one decimal is exact.
struct PrinterOffset {
  int xTenthsMm = 0;
  int yTenthsMm = 0;
  bool operator==(const PrinterOffset &) const = default;
};

struct LabelQuality {
  bool dotAligned = false;
  bool verifyBeforePrint = true;
  struct Entry {
    QString printer;
    PrinterOffset offset;
    bool operator==(const Entry &) const = default;
  };
  std::vector<Entry> offsets;  // one entry per printer name (letter case ignored), in first-set order

  // The printer's offset; zero for a printer without an entry.
  PrinterOffset OffsetFor(const QString &printer) const;
  // Sets the printer's offset (clamped to the range), adding an entry for a new name. An empty
  // name (no printer) is ignored.
  void SetOffset(const QString &printer, PrinterOffset offset);
  // What the label renderer needs for this printer.
  LabelOutput OutputFor(const QString &printer) const;

  bool operator==(const LabelQuality &) const = default;
};

// An offset typed or stored in millimetres as tenths: the nearest tenth, clamped to the range;
// text that is no number (or not finite) gives 0.
int OffsetTextToTenths(std::string_view mmText);
// Tenths as the file stores them: "0.5", "-1.2", "10.0", "0.0".
std::string OffsetTenthsToText(int tenths);

// The section "LabelQuality" of an INI file; defaults for what is missing.
LabelQuality ReadLabelQuality(const IniFile &ini);
// Writes the section. A file that has no such section yet and settings that are all at their
// defaults are left alone, so that an options file stays as it was until a setting is used.
void WriteLabelQuality(IniFile &ini, const LabelQuality &quality);

// The section of the file at path; a missing or unreadable file gives the defaults.
LabelQuality LoadLabelQuality(const std::string &path);

}  // namespace qm
