/*
 * Tests how print settings are loaded, saved and read from templates. A missing file gives the
 * defaults. Saving keeps other sections and writes the [Print] keys in a fixed order, and the
 * saved file loads back equal. The tests also cover how template values are parsed, that line
 * breaks in the label text cannot inject keys, and how a name is matched against a list. The
 * helpers move raw bytes through QFile, and FromTemplate parses a [Print] body from memory, so
 * those tests need no file.
 */
#include "labels/PrintSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/qt/QtGbk.h"
#include "platform/IniFile.h"

namespace qm {
namespace {

// An unreadable or missing file yields an empty string, which then fails any comparison with
// expected content.
std::string ReadAll(const std::string &path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// An ASSERT inside a void helper only returns from the helper, so the calling test carries on
// after a failed open.
void WriteAll(const std::string &path, const std::string &bytes) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Prefixing the section header turns the body into keys of [Print], read straight from bytes.
PrintSettings FromTemplate(const std::string &body) {
  return ReadPrintSettings(IniFile::FromBytes("[Print]\r\n" + body));
}

TEST(PrintSettings, DefaultsOfAFirstStart) {
  QTemporaryDir dir;
  // The fresh temporary directory holds no such file, so loading must fall back to
  // DefaultPrintSettings.
  const PrintSettings s = LoadPrintSettings(dir.filePath("missing.PNT").toStdString());
  EXPECT_EQ(s, DefaultPrintSettings());
  EXPECT_TRUE(s.printer.isEmpty());
  EXPECT_EQ(s.getCodeMode, 0);
  EXPECT_FALSE(s.printPass);
  EXPECT_FALSE(s.printDifferent);
  const LabelSettings &l = s.label;
  EXPECT_EQ(l.text, "ABCDEF01234567890");
  EXPECT_EQ(l.rotateIndex, 0);
  EXPECT_TRUE(l.printBarcode && l.printText);
  EXPECT_EQ(l.barcodeLeftMargin, "1.7");
  EXPECT_EQ(l.barcodeTopMargin, "4.2");
  EXPECT_EQ(l.barcodeHeight, "5.2");
  EXPECT_EQ(l.barcodeWidth, "41.0");
  EXPECT_EQ(l.textLeftMargin, "10.3");
  EXPECT_EQ(l.textTopMargin, "10.3");
  EXPECT_EQ(l.fontName, "Arial");
  EXPECT_EQ(l.fontHeight, "2.0");
  EXPECT_FALSE(l.bold || l.italic || l.underline);
}

TEST(PrintSettings, SaveWritesNineteenKeysInOrderAndLoadReadsThemBack) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("Options.ini").toStdString();
  // The existing [Options] section must survive, and the expected bytes show [Print] appended
  // after it.
  WriteAll(path, "[Options]\r\nSkin=7\r\n");

  PrintSettings s;
  s.printer = QStringLiteral("标签打印机 QM738-Label");
  s.getCodeMode = 1;
  s.printPass = true;
  s.printDifferent = true;
  LabelSettings &l = s.label;
  l.text = ToGbk(QStringLiteral("条码 AB12"));
  l.rotateIndex = 3;
  l.printBarcode = false;
  l.barcodeLeftMargin = "41";
  // Margins, height and width are kept as text, so values such as "x", "" and "1,5" round-trip
  // unchanged.
  l.barcodeTopMargin = "x";
  l.barcodeHeight = "";
  l.barcodeWidth = "1,5";
  l.printText = true;
  l.textLeftMargin = "6.2";
  l.textTopMargin = "-1";
  l.fontName = QStringLiteral("文泉驿正黑");
  l.fontHeight = "3";
  l.bold = l.italic = l.underline = true;
  ASSERT_TRUE(SavePrintSettings(path, s));
  EXPECT_EQ(LoadPrintSettings(path), s);

  // Each key is written as key=value with CRLF, booleans as 0 or 1, and the printer and font name
  // as GBK bytes.
  const std::string expected =
      "[Options]\r\nSkin=7\r\n[Print]\r\n"
      "cbPrinter=" +
      ToGbk(s.printer) +
      "\r\n"
      "cbGetCodeMode=1\r\n"
      "edText=" +
      l.text +
      "\r\n"
      "cbRotate=3\r\n"
      "cbPrintBarcode=0\r\n"
      "edBarcodeLeftMargin=41\r\n"
      "edBarcodeTopMargin=x\r\n"
      "edBarcodeHeight=\r\n"
      "edBarcodeWidth=1,5\r\n"
      "cbPrintText=1\r\n"
      "edTextLeftMargin=6.2\r\n"
      "edTextTopMargin=-1\r\n"
      "cbFontName=" +
      ToGbk(l.fontName) +
      "\r\n"
      "edFontHeight=3\r\n"
      "cbBold=1\r\n"
      "cbItalic=1\r\n"
      "cbUnderline=1\r\n"
      "cbPrintPass=1\r\n"
      "cbPrintDifferent=1\r\n";
  EXPECT_EQ(ReadAll(path), expected);

  // Saving again replaces the values in place.
  const size_t oldTextSize = l.text.size();
  s.label.text = "XYZ";
  ASSERT_TRUE(SavePrintSettings(path, s));
  EXPECT_EQ(LoadPrintSettings(path), s);
  // "XYZ" is 3 bytes, so the file shrinks by the old text length minus 3, which shows the values
  // were replaced rather than a second section added.
  EXPECT_EQ(ReadAll(path).size(), expected.size() - oldTextSize + 3);
}

TEST(PrintSettings, TemplateRules) {
  // Only edText: everything else takes its default.
  PrintSettings expected = DefaultPrintSettings();
  expected.label.text = "SN0001";
  EXPECT_EQ(FromTemplate("edText=SN0001\r\n"), expected);

  // Booleans: any integer other than 0 is ticked; a non-integer keeps the default (which differs
  // per key); integers likewise.
  const PrintSettings b = FromTemplate(
      "cbBold=2\r\ncbItalic=yes\r\ncbPrintBarcode=yes\r\ncbPrintText=0\r\ncbUnderline=-1\r\n"
      "cbRotate=abc\r\ncbGetCodeMode=1\r\n");
  EXPECT_TRUE(b.label.bold);
  EXPECT_FALSE(b.label.italic);
  EXPECT_TRUE(b.label.printBarcode);
  EXPECT_FALSE(b.label.printText);
  EXPECT_TRUE(b.label.underline);
  EXPECT_EQ(b.label.rotateIndex, 0);
  EXPECT_EQ(b.getCodeMode, 1);

  // A text key present with an empty value is empty, not its default.
  const PrintSettings e = FromTemplate("edText=\r\nedBarcodeWidth=\r\ncbFontName=\r\n");
  EXPECT_EQ(e.label.text, "");
  EXPECT_EQ(e.label.barcodeWidth, "");
  EXPECT_TRUE(e.label.fontName.isEmpty());
  // edBarcodeHeight is absent from this body, so it keeps its default.
  EXPECT_EQ(e.label.barcodeHeight, "5.2");

  // Keys are found whatever their letter case; other sections are not read.
  const PrintSettings c = ReadPrintSettings(IniFile::FromBytes("[Other]\nedText=no\n[PRINT]\nEDTEXT=yes\n"));
  EXPECT_EQ(c.label.text, "yes");
}

TEST(PrintSettings, ALabelTextWithALineBreakCannotAddKeys) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("t.PNT").toStdString();
  PrintSettings s = DefaultPrintSettings();
  // After the round trip only "AB" remains and bold stays false, so the embedded line never
  // becomes a cbBold key.
  s.label.text = "AB\r\ncbBold=1";
  ASSERT_TRUE(SavePrintSettings(path, s));
  const PrintSettings back = LoadPrintSettings(path);
  EXPECT_EQ(back.label.text, "AB");
  EXPECT_FALSE(back.label.bold);
}

TEST(PrintSettings, ListEntryRule) {
  const QStringList fonts = {"Arial", "DejaVu Sans", "Noto Sans"};
  // A case-insensitive match returns the list's own spelling, no match gives the first entry, and
  // an empty list returns the input unchanged.
  EXPECT_EQ(ResolveListEntry("dejavu SANS", fonts), "DejaVu Sans");
  EXPECT_EQ(ResolveListEntry("Helvetica", fonts), "Arial");
  EXPECT_EQ(ResolveListEntry("Helvetica", {}), "Helvetica");
}

}  // namespace
}  // namespace qm
