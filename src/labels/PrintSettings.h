#pragma once
// The print dialog's settings as they persist: in the section "Print" of "Options.ini" and in
// print template files (.PNT), which are INI files with the same section and keys. Keys are the
// dialog's control names; texts are stored as typed, integers in decimal, booleans as 1 / 0.
//
// Reading: a missing key, or a value that is not an integer for an integer or boolean key, gives
// the key's default; a boolean is true for any integer other than 0; a text key present with an
// empty value reads as empty text (not as its default). Keys missing from a template take their
// defaults, not the values in effect before. The high-quality preview choice is not stored.
#include <QString>
#include <QStringList>
#include <string>

#include "labels/LabelRenderer.h"

namespace qm {

class IniFile;

inline constexpr char kPrintSection[] = "Print";

struct PrintSettings {
  QString printer;              // cbPrinter: printer name as the platform lists it; empty by default
  int getCodeMode = 0;          // cbGetCodeMode: 0 the whole ASN, 1 its short serial
  LabelSettings label;          // edText, cbRotate, the bar code, text and font fields
  bool printPass = false;       // cbPrintPass: stored only
  bool printDifferent = false;  // cbPrintDifferent: print automatically only when the text changed

  bool operator==(const PrintSettings &) const = default;
};

// Empty printer name, code mode 0, DefaultLabelSettings(), both check boxes unticked.
PrintSettings DefaultPrintSettings();

// The settings in section "Print" of an INI file, defaults for what is missing.
PrintSettings ReadPrintSettings(const IniFile &ini);
// Writes the 19 keys into section "Print", in this order: cbPrinter, cbGetCodeMode, edText,
// cbRotate, cbPrintBarcode, edBarcodeLeftMargin, edBarcodeTopMargin, edBarcodeHeight,
// edBarcodeWidth, cbPrintText, edTextLeftMargin, edTextTopMargin, cbFontName, edFontHeight, cbBold,
// cbItalic, cbUnderline, cbPrintPass, cbPrintDifferent. Other lines and sections stay as they are.
// A value is cut at its first line break (the INI format has no way to hold one).
void WritePrintSettings(IniFile &ini, const PrintSettings &settings);

// Reads the file at path (a missing or unreadable file gives the defaults).
PrintSettings LoadPrintSettings(const std::string &path);
// A print template chosen by the user: unlike the options file, a template that does not exist,
// cannot be read or has no section "Print" is refused (false, `reasonUtf8` says why, `settings`
// untouched), so that a wrong file never resets the settings to their defaults.
bool LoadPrintTemplate(const std::string &path, PrintSettings &settings, std::string &reasonUtf8);
// Writes the keys into the file at path, creating it if needed; false when it could not be
// written (the file then stays as it was).
bool SavePrintSettings(const std::string &path, const PrintSettings &settings);

// The entry of `installed` that matches name with letter case ignored; otherwise the first entry;
// name itself when the list is empty. Used for the font and printer rules of a load.
QString ResolveListEntry(const QString &name, const QStringList &installed);

// The installed font families, sorted without regard to letter case: the font list of the print
// dialog, against which a loaded cbFontName is resolved. Needs a QGuiApplication.
QStringList InstalledFontFamilies();

}  // namespace qm
