#pragma once
// Layout files, INI files of GBK text: the single layout file (".SPF738", one layout in section
// "PrintFile") and the batch layout file (".BPF738", the thirty slots in sections "PrintFile0" to
// "PrintFile29"), each with a section "HEADER" that names its kind and version.
//
// A layout is written as 19 keys in a fixed order: texts as they are, index fields and bar widths
// as signed decimal integers, check boxes as 1 or 0, millimetre values in FormatGeneral15 (always
// with a point). Files are updated key by key: saving into an existing file replaces the keys it
// writes and keeps every other section, key and line. A value cannot hold a line break, so a memo
// of several lines is written up to its first line break; reading gives that first line, as it
// would from a file holding all the lines.
//
// Reading builds each record from zero (reserved bytes 0): a missing or unreadable key takes its
// default, texts are cut like the window's (50, 50 and 100 bytes, never inside a GBK double-byte
// character), the 8-bit fields keep the low 8 bits of the integer read, millimetre values take a
// point or a comma.
#include <string>
#include <string_view>

#include "layouts/PrintLayout.h"
#include "platform/IniFile.h"

namespace qm {

inline constexpr char kLayoutHeaderSection[] = "HEADER";
inline constexpr char kSingleLayoutFileType[] = "QM-738SinglePrintFile";
inline constexpr char kBatchLayoutFileType[] = "QM-738BatchPrintFile";
inline constexpr int kLayoutFileVersion = 200;
inline constexpr char kSingleLayoutSection[] = "PrintFile";

enum class LayoutFileKind { kSingle, kBatch };

// The section of batch slot n: "PrintFile" followed by n in decimal.
std::string BatchLayoutSection(size_t n);

// The record a layout file gives for a section that is missing: empty texts, printer 0, code mode
// 0, bar code and text printed, margins 2.0/2.0 mm, height 4.0 mm, bar widths 1, text margins
// 2.0/7.0 mm, font index 2, no rotation, factors 1; all other bytes zero.
PrintLayout DefaultFileLayout();

// The 19 keys of one section.
PrintLayout ReadLayoutSection(const IniFile &ini, std::string_view section);
void WriteLayoutSection(IniFile &ini, std::string_view section, const PrintLayout &layout);

// The outcome of the header check. kRead and kReadNewerVersion go on to read the layouts; for
// the other two nothing is read.
enum class LayoutFileStatus {
  kRead,
  kReadNewerVersion,  // Version above 200: the warning is shown and the file is read anyway
  kWrongType,         // FileType is not exactly the expected text (also when it is missing)
  kUnknownVersion,    // Version missing, not an integer, or negative
};

// Checks HEADER/FileType (case-sensitive) and HEADER/Version for the kind. message receives the
// text to show (GBK): for kWrongType "文件格式错误,这是" followed directly by the FileType read,
// for kUnknownVersion "文件版本未知。", for kReadNewerVersion the newer-version warning; empty for
// kRead.
LayoutFileStatus CheckLayoutFileHeader(const IniFile &ini, LayoutFileKind kind, std::string &message);

// "打开": the header check for a single file, then section "PrintFile" into layout (a fresh record
// with the file's values). For kWrongType and kUnknownVersion layout is left as it was.
LayoutFileStatus ReadSingleLayoutFile(const IniFile &ini, PrintLayout &layout, std::string &message);

// "批量导入": the header check for a batch file, then HEADER/PrintFileCount (0 when missing, at
// most 30) sections "PrintFile0" onwards into slots 0 onwards; the other slots and CurrentLayout
// keep their contents. *imported receives the number of slots replaced. For kWrongType and
// kUnknownVersion the block is left as it was.
LayoutFileStatus ImportBatchLayoutFile(const IniFile &ini, PrintLayoutBlock &block, std::string &message,
                                       size_t *imported = nullptr);

// "另存为": HEADER (FileType, Version) and the layout's 19 keys in section "PrintFile".
void WriteSingleLayoutFile(IniFile &ini, const PrintLayout &layout);
// "批量导出": HEADER (FileType, Version, PrintFileCount = 30) and the 19 keys of every slot.
void WriteBatchLayoutFile(IniFile &ini, const PrintLayoutBlock &block);

// The same on a file on disk, updating it when it exists. The file is replaced as a whole
// (IniFile::Save), so a failure leaves it as it was; false when it could not be read or written
// (the window then shows kUnableToWriteFormat with the file name).
bool SaveSingleLayoutFile(const std::string &path, const PrintLayout &layout);
bool ExportBatchLayoutFile(const std::string &path, const PrintLayoutBlock &block);

}  // namespace qm
