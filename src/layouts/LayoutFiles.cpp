/*
 * Reads and writes print layouts as INI text. Each record is one section with fixed keys and
 * per-key defaults, next to a header section holding the file type and version. A single-layout
 * file has one section; a batch file has one per layout, named by BatchLayoutSection. Readers
 * check the header first: a wrong type or an unknown version stops before any output is touched,
 * while a newer version is reported but still read. Writers put the header and then the sections
 * into an IniFile, and Save's result is returned.
 */
#include "layouts/LayoutFiles.h"

#include <algorithm>
#include <optional>

#include "layouts/LayoutMessages.h"
#include "layouts/LayoutNumbers.h"

namespace qm {

namespace {

// An absent key gives the default without parsing; a present text that ParseMillimetres rejects
// gives the default too.
float ReadReal(const IniFile &ini, std::string_view section, std::string_view key, float def) {
  if (!ini.HasKey(section, key)) return def;
  return ParseMillimetres(ini.ReadString(section, key, "")).value_or(def);
}

// The integer is cut to 8 bits, so 300 is stored as 44 and 255 as -1.
int8_t ReadIndex(const IniFile &ini, std::string_view section, std::string_view key, int def) {
  return static_cast<int8_t>(ini.ReadInteger(section, key, def));
}

// The float is widened to double so that the value actually stored is what gets formatted.
void WriteReal(IniFile &ini, std::string_view section, std::string_view key, float value) {
  ini.WriteString(section, key, FormatGeneral15(static_cast<double>(value)));
}

// Any kind other than kSingle expects the batch file type.
const char *ExpectedFileType(LayoutFileKind kind) {
  return kind == LayoutFileKind::kSingle ? kSingleLayoutFileType : kBatchLayoutFileType;
}

}  // namespace

// The single file's section name followed by the decimal index: for n = 3 the section is that name
// plus "3", and layouts 0..29 take the names ending in 0 to 29.
std::string BatchLayoutSection(size_t n) {
  return kSingleLayoutSection + std::to_string(n);
}

// Every key is missing from an empty INI, so each takes its default: bar code and string printed,
// margins 2 mm, bar code height 4 mm, string top 7 mm, font 2, bar widths 1, texts empty.
PrintLayout DefaultFileLayout() {
  return ReadLayoutSection(IniFile::FromBytes({}), kSingleLayoutSection);
}

// Each key is read on its own, so a partly filled section mixes the file's values with the
// defaults; index keys go through ReadIndex and are cut to 8 bits.
PrintLayout ReadLayoutSection(const IniFile &ini, std::string_view section) {
  PrintLayout layout;
  layout.SetName(ini.ReadString(section, "Name", ""));
  layout.SetPrinter(ReadIndex(ini, section, "Printer", 0));
  layout.SetGetCodeMode(ReadIndex(ini, section, "GetCodeMode", 0));
  layout.SetPrintBarcode(ini.ReadBool(section, "PrintBarcode", true));
  layout.SetBarcodeLeftMargin(ReadReal(ini, section, "BarcodeLeftMargin", 2.0f));
  layout.SetBarcodeTopMargin(ReadReal(ini, section, "BarcodeTopMargin", 2.0f));
  layout.SetBarcodeHeight(ReadReal(ini, section, "BarcodeHeight", 4.0f));
  layout.SetBarcodeRotation(ReadIndex(ini, section, "BarcodeRotation", 0));
  layout.SetBarcodeNarrowDot(ini.ReadInteger(section, "BarcodeNarrowDot", 1));
  layout.SetBarcodeWideDot(ini.ReadInteger(section, "BarcodeWideDot", 1));
  layout.SetPrintString(ini.ReadBool(section, "PrintString", true));
  layout.SetStringLeftMargin(ReadReal(ini, section, "StringLeftMargin", 2.0f));
  layout.SetStringTopMargin(ReadReal(ini, section, "StringTopMargin", 7.0f));
  layout.SetFont(ReadIndex(ini, section, "Font", 2));
  layout.SetFontName(ini.ReadString(section, "FontName", ""));
  layout.SetStringRotation(ReadIndex(ini, section, "StringRotation", 0));
  layout.SetHorizontalZoomIn(ReadIndex(ini, section, "HorizontalZoomIn", 0));
  layout.SetVerticalZoomIn(ReadIndex(ini, section, "VerticalZoomIn", 0));
  layout.SetMemo(ini.ReadString(section, "Memo", ""));
  return layout;
}

// Uses the same key names as ReadLayoutSection, so a record written here reads back through it;
// the reals go through WriteReal as 15-digit text.
void WriteLayoutSection(IniFile &ini, std::string_view section, const PrintLayout &layout) {
  ini.WriteString(section, "Name", layout.Name());
  ini.WriteInteger(section, "Printer", layout.Printer());
  ini.WriteInteger(section, "GetCodeMode", layout.GetCodeMode());
  ini.WriteBool(section, "PrintBarcode", layout.PrintBarcode());
  WriteReal(ini, section, "BarcodeLeftMargin", layout.BarcodeLeftMargin());
  WriteReal(ini, section, "BarcodeTopMargin", layout.BarcodeTopMargin());
  WriteReal(ini, section, "BarcodeHeight", layout.BarcodeHeight());
  ini.WriteInteger(section, "BarcodeRotation", layout.BarcodeRotation());
  ini.WriteInteger(section, "BarcodeNarrowDot", layout.BarcodeNarrowDot());
  ini.WriteInteger(section, "BarcodeWideDot", layout.BarcodeWideDot());
  ini.WriteBool(section, "PrintString", layout.PrintString());
  WriteReal(ini, section, "StringLeftMargin", layout.StringLeftMargin());
  WriteReal(ini, section, "StringTopMargin", layout.StringTopMargin());
  ini.WriteInteger(section, "Font", layout.Font());
  ini.WriteString(section, "FontName", layout.FontName());
  ini.WriteInteger(section, "StringRotation", layout.StringRotation());
  ini.WriteInteger(section, "HorizontalZoomIn", layout.HorizontalZoomIn());
  ini.WriteInteger(section, "VerticalZoomIn", layout.VerticalZoomIn());
  ini.WriteString(section, "Memo", layout.Memo());
}

// The message is cleared first, so kRead leaves it empty. A file without FileType gives an empty
// type, which fails the type check, and the wrong-type message ends with whatever type was found.
// A missing Version reads as -1, which is unknown; any version up to kLayoutFileVersion passes.
LayoutFileStatus CheckLayoutFileHeader(const IniFile &ini, LayoutFileKind kind, std::string &message) {
  message.clear();
  const std::string fileType = ini.ReadString(kLayoutHeaderSection, "FileType", "");
  if (fileType != ExpectedFileType(kind)) {
    message = kLayoutFileWrongTypeGbk + fileType;
    return LayoutFileStatus::kWrongType;
  }
  const int version = ini.ReadInteger(kLayoutHeaderSection, "Version", -1);
  if (version < 0) {
    message = kLayoutFileUnknownVersionGbk;
    return LayoutFileStatus::kUnknownVersion;
  }
  if (version > kLayoutFileVersion) {
    message = kLayoutFileNewerVersionGbk;
    return LayoutFileStatus::kReadNewerVersion;
  }
  return LayoutFileStatus::kRead;
}

LayoutFileStatus ReadSingleLayoutFile(const IniFile &ini, PrintLayout &layout, std::string &message) {
  const LayoutFileStatus status = CheckLayoutFileHeader(ini, LayoutFileKind::kSingle, message);
  // A newer version is not a stop: the section is read and kReadNewerVersion returned with its
  // message set.
  if (status == LayoutFileStatus::kWrongType || status == LayoutFileStatus::kUnknownVersion) return status;
  layout = ReadLayoutSection(ini, kSingleLayoutSection);
  return status;
}

LayoutFileStatus ImportBatchLayoutFile(const IniFile &ini, PrintLayoutBlock &block, std::string &message,
                                       size_t *imported) {
  // Set before the header check, so an early return reports 0 imported.
  if (imported) *imported = 0;
  const LayoutFileStatus status = CheckLayoutFileHeader(ini, LayoutFileKind::kBatch, message);
  if (status == LayoutFileStatus::kWrongType || status == LayoutFileStatus::kUnknownVersion) return status;
  // The count is clamped to 0..kPrintLayoutCount: a PrintFileCount of 40 reads only the first
  // kPrintLayoutCount sections, and a negative or missing one reads none. Layouts at or past the
  // count keep the block's previous content.
  const int count = std::clamp(ini.ReadInteger(kLayoutHeaderSection, "PrintFileCount", 0), 0,
                               static_cast<int>(kPrintLayoutCount));
  for (size_t n = 0; n < static_cast<size_t>(count); ++n)
    block.SetLayout(n, ReadLayoutSection(ini, BatchLayoutSection(n)));
  if (imported) *imported = static_cast<size_t>(count);
  return status;
}

void WriteSingleLayoutFile(IniFile &ini, const PrintLayout &layout) {
  ini.WriteString(kLayoutHeaderSection, "FileType", kSingleLayoutFileType);
  ini.WriteInteger(kLayoutHeaderSection, "Version", kLayoutFileVersion);
  WriteLayoutSection(ini, kSingleLayoutSection, layout);
}

void WriteBatchLayoutFile(IniFile &ini, const PrintLayoutBlock &block) {
  ini.WriteString(kLayoutHeaderSection, "FileType", kBatchLayoutFileType);
  ini.WriteInteger(kLayoutHeaderSection, "Version", kLayoutFileVersion);
  // Every batch file written holds all kPrintLayoutCount sections, and its count says so.
  ini.WriteInteger(kLayoutHeaderSection, "PrintFileCount", static_cast<int>(kPrintLayoutCount));
  for (size_t n = 0; n < kPrintLayoutCount; ++n)
    WriteLayoutSection(ini, BatchLayoutSection(n), block.Layout(n));
}

bool SaveSingleLayoutFile(const std::string &path, const PrintLayout &layout) {
  IniFile ini(path);
  WriteSingleLayoutFile(ini, layout);
  // False when the INI cannot be saved; the caller reports it.
  return ini.Save();
}

bool ExportBatchLayoutFile(const std::string &path, const PrintLayoutBlock &block) {
  IniFile ini(path);
  WriteBatchLayoutFile(ini, block);
  return ini.Save();
}

}  // namespace qm
