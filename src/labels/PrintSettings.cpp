/*
 * Converts PrintSettings to and from the "Print" section of an INI file through IniFile, using one
 * key per field and the same key names for reading and writing. ReadPrintSettings and
 * WritePrintSettings do the key mapping. LoadPrintSettings, LoadPrintTemplate and
 * SavePrintSettings wrap them around a file path, and only the template loader refuses a file it
 * cannot use. ResolveListEntry and InstalledFontFamilies supply the font list against which a
 * loaded font name is matched.
 */
#include "labels/PrintSettings.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <cerrno>
#include <fstream>

#include "platform/FileErrors.h"
#include "platform/qt/QtGbk.h"
#include "platform/IniFile.h"

namespace qm {

PrintSettings DefaultPrintSettings() {
  PrintSettings s;
  s.label = DefaultLabelSettings();
  return s;
}

// Each key falls back to the matching field of DefaultPrintSettings, so keys absent from the file
// take defaults rather than earlier values.
PrintSettings ReadPrintSettings(const IniFile &ini) {
  const PrintSettings d = DefaultPrintSettings();
  const LabelSettings &dl = d.label;
  const auto text = [&](const char *key, const std::string &def) {
    return ini.ReadString(kPrintSection, key, def);
  };
  const auto integer = [&](const char *key, int def) { return ini.ReadInteger(kPrintSection, key, def); };
  const auto boolean = [&](const char *key, bool def) { return ini.ReadBool(kPrintSection, key, def); };

  PrintSettings s;
  LabelSettings &l = s.label;
  // The printer and font names are stored as GBK bytes, so the default is encoded before use as
  // the fallback and the read value is decoded back; other texts pass through unconverted.
  s.printer = FromGbk(text("cbPrinter", ToGbk(d.printer)));
  s.getCodeMode = integer("cbGetCodeMode", d.getCodeMode);
  l.text = text("edText", dl.text);
  l.rotateIndex = integer("cbRotate", dl.rotateIndex);
  l.printBarcode = boolean("cbPrintBarcode", dl.printBarcode);
  l.barcodeLeftMargin = text("edBarcodeLeftMargin", dl.barcodeLeftMargin);
  l.barcodeTopMargin = text("edBarcodeTopMargin", dl.barcodeTopMargin);
  l.barcodeHeight = text("edBarcodeHeight", dl.barcodeHeight);
  l.barcodeWidth = text("edBarcodeWidth", dl.barcodeWidth);
  l.printText = boolean("cbPrintText", dl.printText);
  l.textLeftMargin = text("edTextLeftMargin", dl.textLeftMargin);
  l.textTopMargin = text("edTextTopMargin", dl.textTopMargin);
  l.fontName = FromGbk(text("cbFontName", ToGbk(dl.fontName)));
  l.fontHeight = text("edFontHeight", dl.fontHeight);
  l.bold = boolean("cbBold", dl.bold);
  l.italic = boolean("cbItalic", dl.italic);
  l.underline = boolean("cbUnderline", dl.underline);
  s.printPass = boolean("cbPrintPass", d.printPass);
  s.printDifferent = boolean("cbPrintDifferent", d.printDifferent);
  return s;
}

// The key order here is the order the header documents, and each name matches the one
// ReadPrintSettings reads.
void WritePrintSettings(IniFile &ini, const PrintSettings &s) {
  const LabelSettings &l = s.label;
  const auto text = [&](const char *key, std::string_view value) {
    ini.WriteString(kPrintSection, key, value);
  };
  const auto integer = [&](const char *key, int value) { ini.WriteInteger(kPrintSection, key, value); };
  const auto boolean = [&](const char *key, bool value) { ini.WriteBool(kPrintSection, key, value); };

  text("cbPrinter", ToGbk(s.printer));
  integer("cbGetCodeMode", s.getCodeMode);
  text("edText", l.text);
  integer("cbRotate", l.rotateIndex);
  boolean("cbPrintBarcode", l.printBarcode);
  text("edBarcodeLeftMargin", l.barcodeLeftMargin);
  text("edBarcodeTopMargin", l.barcodeTopMargin);
  text("edBarcodeHeight", l.barcodeHeight);
  text("edBarcodeWidth", l.barcodeWidth);
  boolean("cbPrintText", l.printText);
  text("edTextLeftMargin", l.textLeftMargin);
  text("edTextTopMargin", l.textTopMargin);
  text("cbFontName", ToGbk(l.fontName));
  text("edFontHeight", l.fontHeight);
  boolean("cbBold", l.bold);
  boolean("cbItalic", l.italic);
  boolean("cbUnderline", l.underline);
  boolean("cbPrintPass", s.printPass);
  boolean("cbPrintDifferent", s.printDifferent);
}

PrintSettings LoadPrintSettings(const std::string &path) {
  return ReadPrintSettings(IniFile(path));
}

bool LoadPrintTemplate(const std::string &path, PrintSettings &settings, std::string &reasonUtf8) {
  // errno is cleared so that a failed open reports its own cause to OpenFailureText rather than an
  // earlier, unrelated error.
  errno = 0;
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    reasonUtf8 = OpenFailureText(path, errno);
    return false;
  }
  probe.close();
  // The probe only tells a missing or unopenable file apart; the INI parse can still fail, which
  // is reported separately.
  const IniFile ini(path);
  if (!ini.Loaded()) {
    reasonUtf8 = "文件无法读取";
    return false;
  }
  // Without this check a file with no "Print" section would read as all defaults and silently
  // reset the settings.
  if (!ini.HasSection(kPrintSection)) {
    reasonUtf8 = "这不是打印模板文件（文件中没有 [Print] 一节）";
    return false;
  }
  settings = ReadPrintSettings(ini);
  return true;
}

bool SavePrintSettings(const std::string &path, const PrintSettings &settings) {
  IniFile ini(path);
  WritePrintSettings(ini, settings);
  return ini.Save();
}

// For example, "arial" against {"Arial", "Tahoma"} gives "Arial", "Foo" gives "Arial" as the first
// entry, and any name against an empty list is returned unchanged.
QString ResolveListEntry(const QString &name, const QStringList &installed) {
  for (const QString &entry : installed) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
  }
  return installed.isEmpty() ? name : installed.front();
}

QStringList InstalledFontFamilies() {
  // Qt names a family that several foundries provide as "Family [Foundry]"; the list (and the
  // settings file) keep the plain family name, which selects the same face.
  static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
  QStringList families;
  for (QString family : QFontDatabase::families()) {
    // "Courier [Adobe]" becomes "Courier", and the contains check below keeps one entry when
    // several foundries share a family, comparing without regard to case.
    family.remove(foundry);
    if (!family.isEmpty() && !families.contains(family, Qt::CaseInsensitive)) families << family;
  }
  families.sort(Qt::CaseInsensitive);
  return families;
}

}  // namespace qm
