// qm738-tool layout ...: the print layout files from the command line, doing what the print
// layouts window does with them.
//   layout record FILE.SPF738                          the record "打开" reads, as 568 hex digits
//   layout import FILE.BPF738 [--base BLOCK] --out BLOCK  the block "批量导入" makes of the file
//   layout export BLOCK OUT.BPF738                     "批量导出" of a raw 8524-byte block
//   layout save RECORD OUT.SPF738                      "另存为" of a 284-byte record, given as
//                                                      568 hex digits (what record prints) or raw
//   layout show FILE                                   the layouts of either kind of file, as text
// The messages of the window go to stderr in UTF-8, in the tool's error form: a wrong FileType or
// an unknown Version ends the command with exit code 1; the newer-version warning is printed and
// the command goes on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>

#include "ToolCli.h"
#include "layouts/LayoutFields.h"
#include "layouts/LayoutFiles.h"
#include "layouts/LayoutMessages.h"
#include "layouts/PrintLayout.h"
#include "platform/AtomicFile.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"

namespace {

using qmtool::ReportError;
using qmtool::ToolIo;

std::string Utf8(const std::string &gbk) {
  return qm::Utf8FromGbk(gbk);
}

std::optional<std::string> ReadWholeFile(const std::string &path) {
  std::error_code ec;
  // A folder or a missing path gives nullopt here rather than an empty read; the error code keeps
  // the check from throwing, so any failure becomes "cannot read".
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // bad() marks a failed read, while reaching the end of the file only sets eof and fail, so a
  // complete read still returns the bytes.
  if (file.bad()) return std::nullopt;
  return bytes;
}

// The span views the string's own storage, so it is valid only while that string lives; each
// caller passes *bytes, which outlives the FromBytes call.
std::span<const uint8_t> AsBytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// A raw file of exactly `size` bytes; otherwise an error and nullopt.
std::optional<std::string> ReadRawFile(ToolIo &io, const std::string &command, const std::string &path,
                                       size_t size, const char *what) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    ReportError(io, command, "cannot read", path);
    return std::nullopt;
  }
  // The size must match exactly: a 8523-byte block file gives "holds 8523 bytes; a layout block
  // has 8524".
  if (bytes->size() != size) {
    ReportError(io, command,
                "holds " + std::to_string(bytes->size()) + " bytes; " + what + " has " + std::to_string(size),
                path);
    return std::nullopt;
  }
  return bytes;
}

// The layout file at path as the window opens it: nullopt (after an error) when it cannot be read.
std::optional<qm::IniFile> OpenLayoutFile(ToolIo &io, const std::string &command, const std::string &path) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    ReportError(io, command, "cannot read", path);
    return std::nullopt;
  }
  return qm::IniFile::FromBytes(*bytes, path);
}

// Reports the message of a header check; true when the file is to be read.
bool ReportHeader(ToolIo &io, const std::string &command, const std::string &path,
                  qm::LayoutFileStatus status, const std::string &message) {
  if (!message.empty()) ReportError(io, command, Utf8(message), path);
  // Only these two statuses let the command go on; with the newer-version status the message is
  // still reported above, so the warning is printed and the read continues.
  return status == qm::LayoutFileStatus::kRead || status == qm::LayoutFileStatus::kReadNewerVersion;
}

int Record(ToolIo &io, const std::string &path) {
  const std::optional<qm::IniFile> ini = OpenLayoutFile(io, "layout record", path);
  if (!ini) return qmtool::kExitFailed;
  qm::PrintLayout layout;  // the edit buffer, all zero
  std::string message;
  if (!ReportHeader(io, "layout record", path, qm::ReadSingleLayoutFile(*ini, layout, message), message))
    return qmtool::kExitFailed;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Each byte becomes two uppercase digits, high half first: 0x3A prints "3A", so the 284 bytes
  // give the 568 digits that ReadRecord turns back into the record.
  for (const uint8_t b : layout.bytes) io.out << kDigits[b >> 4] << kDigits[b & 15];
  io.out << '\n';
  return qmtool::kExitOk;
}

int Import(ToolIo &io, const std::string &file, const std::string &base, const std::string &output) {
  // Without --base the import works on a default-constructed block; with it, the block is first
  // loaded from the raw file.
  qm::PrintLayoutBlock block;
  if (!base.empty()) {
    const std::optional<std::string> bytes =
        ReadRawFile(io, "layout import", base, qm::kPrintLayoutBlockSize, "a layout block");
    if (!bytes) return qmtool::kExitFailed;
    block = qm::PrintLayoutBlock::FromBytes(AsBytes(*bytes));
  }
  const std::optional<qm::IniFile> ini = OpenLayoutFile(io, "layout import", file);
  if (!ini) return qmtool::kExitFailed;
  std::string message;
  // The block is passed in as it stands, so the import starts from the --base contents when one
  // was given.
  if (!ReportHeader(io, "layout import", file, qm::ImportBatchLayoutFile(*ini, block, message), message))
    return qmtool::kExitFailed;
  // The block's bytes are written raw, the same form that --base and export read, so one import's
  // output can be the next import's --base or export's BLOCK.
  const std::string_view bytes(reinterpret_cast<const char *>(block.bytes.data()), block.bytes.size());
  if (!qm::WriteFileAtomically(output, bytes)) {
    ReportError(io, "layout import", "cannot write", output);
    return qmtool::kExitFailed;
  }
  return qmtool::kExitOk;
}

std::string UnableToWrite(const std::string &path) {
  std::string text = qm::kUnableToWriteFormat;
  // The first "%s" of the window's format is replaced by the path.
  return text.replace(text.find("%s"), 2, path);
}

int Export(ToolIo &io, const std::string &blockPath, const std::string &output) {
  const std::optional<std::string> bytes =
      ReadRawFile(io, "layout export", blockPath, qm::kPrintLayoutBlockSize, "a layout block");
  if (!bytes) return qmtool::kExitFailed;
  if (!qm::ExportBatchLayoutFile(output, qm::PrintLayoutBlock::FromBytes(AsBytes(*bytes)))) {
    ReportError(io, "layout export", UnableToWrite(output), output);
    return qmtool::kExitFailed;
  }
  return qmtool::kExitOk;
}

// A record as `layout record` prints it (568 hexadecimal digits, blanks and line ends ignored) or
// as its 284 raw bytes; "-" reads standard input.
std::optional<std::string> ReadRecord(ToolIo &io, const std::string &path) {
  std::optional<std::string> bytes;
  if (path == "-")
    bytes = std::string((std::istreambuf_iterator<char>(io.in)), std::istreambuf_iterator<char>());
  else
    bytes = ReadWholeFile(path);
  if (!bytes) {
    ReportError(io, "layout save", "cannot read", path);
    return std::nullopt;
  }
  // Input of exactly 284 bytes is always taken as the raw record, without parsing it as digits.
  if (bytes->size() == qm::kPrintLayoutSize) return bytes;
  std::string record;
  // The high half of the byte being built, or -1 when no digit is pending.
  int high = -1;
  for (const char c : *bytes) {
    // Blanks and line ends are skipped anywhere, even between the two digits of one byte.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    // A character that is not a hex digit, or a digit after the record is full, empties the record
    // so that the size check below fails: 570 digits stop at the 569th.
    if (digit < 0 || record.size() == qm::kPrintLayoutSize) {
      record.clear();
      break;
    }
    if (high < 0) {
      high = digit;
    } else {
      // The digits '4' and '1' give the byte 0x41.
      record += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  // An odd count of digits leaves a high half pending: 567 digits fill 283 bytes with high still
  // set, and the record is refused.
  if (record.size() != qm::kPrintLayoutSize || high >= 0) {
    ReportError(io, "layout save",
                "holds " + std::to_string(bytes->size()) + " bytes; a layout record is " +
                    std::to_string(2 * qm::kPrintLayoutSize) +
                    " hexadecimal digits (as layout record prints it) or " +
                    std::to_string(qm::kPrintLayoutSize) + " raw bytes",
                path);
    return std::nullopt;
  }
  return record;
}

int Save(ToolIo &io, const std::string &recordPath, const std::string &output) {
  const std::optional<std::string> bytes = ReadRecord(io, recordPath);
  if (!bytes) return qmtool::kExitFailed;
  const qm::PrintLayout layout = qm::PrintLayout::FromBytes(AsBytes(*bytes));
  // The window checks the fields that show the record before it writes anything.
  std::string message;
  // The record is checked through the fields the window would show; when the check fails, nothing
  // is written to OUT.
  if (!qm::ValidateLayout(qm::ShowLayout(layout), message)) {
    ReportError(io, "layout save", Utf8(message), recordPath);
    return qmtool::kExitFailed;
  }
  if (!qm::SaveSingleLayoutFile(output, layout)) {
    ReportError(io, "layout save", UnableToWrite(output), output);
    return qmtool::kExitFailed;
  }
  return qmtool::kExitOk;
}

// "3 (270度)", "-1 (none)", "57 (not in the list)".
std::string IndexText(int value, std::span<const std::string_view> items) {
  std::string text = std::to_string(value);
  if (value == -1) return text + " (none)";
  if (value < 0 || static_cast<size_t>(value) >= items.size()) return text + " (not in the list)";
  return text + " (" + std::string(items[static_cast<size_t>(value)]) + ")";
}

std::string ZoomText(int value) {
  if (value == -1) return "-1 (none)";
  // Zoom index n shows as factor n+1: 0 prints "0 (x1)" and 3 prints "3 (x4)".
  if (value < 0 || value >= qm::kLayoutZoomItemCount) return std::to_string(value) + " (not in the list)";
  return std::to_string(value) + " (x" + std::to_string(value + 1) + ")";
}

// Line breaks of a memo made visible, so that each field stays on one line.
std::string OneLine(const std::string &utf8) {
  std::string text;
  for (const char c : utf8) {
    // A CR LF pair in a memo prints as the four characters \r\n.
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

void ShowOne(std::ostream &out, const std::string &title, const qm::PrintLayout &layout) {
  const qm::LayoutFields f = qm::ShowLayout(layout);
  auto row = [&out](std::string_view key, const std::string &value) {
    char padded[32];
    // The key is padded to 18 columns after two leading blanks; %.*s takes the view's length
    // because a string_view need not end in a null. The longest key, BarcodeLeftMargin, has 17
    // characters, so the buffer of 32 holds every row.
    std::snprintf(padded, sizeof padded, "  %-18.*s ", static_cast<int>(key.size()), key.data());
    out << padded << value << '\n';
  };
  auto flag = [](bool on) { return std::string(on ? "1 (yes)" : "0 (no)"); };
  out << title << '\n';
  row("Name", OneLine(Utf8(f.name)));
  row("Printer", IndexText(f.printer, qm::kLayoutPrinterItems));
  row("GetCodeMode", IndexText(f.getCodeMode, qm::kLayoutGetCodeModeItems));
  row("PrintBarcode", flag(f.printBarcode));
  row("BarcodeLeftMargin", f.barcodeLeftMargin + " mm");
  row("BarcodeTopMargin", f.barcodeTopMargin + " mm");
  row("BarcodeHeight", f.barcodeHeight + " mm");
  row("BarcodeRotation", IndexText(f.barcodeRotation, qm::kLayoutRotationItems));
  row("BarcodeNarrowDot", f.barcodeNarrowDot + " dots");
  row("BarcodeWideDot", f.barcodeWideDot + " dots");
  row("PrintString", flag(f.printString));
  row("StringLeftMargin", f.stringLeftMargin + " mm");
  row("StringTopMargin", f.stringTopMargin + " mm");
  row("Font", IndexText(f.font, qm::kLayoutFontItems));
  row("FontName", OneLine(Utf8(f.fontName)));
  row("StringRotation", IndexText(f.stringRotation, qm::kLayoutRotationItems));
  row("HorizontalZoomIn", ZoomText(f.horizontalZoomIn));
  row("VerticalZoomIn", ZoomText(f.verticalZoomIn));
  row("Memo", OneLine(Utf8(f.memo)));
}

int Show(ToolIo &io, const std::string &path) {
  const std::optional<qm::IniFile> ini = OpenLayoutFile(io, "layout show", path);
  if (!ini) return qmtool::kExitFailed;
  // The FileType of the header section picks the reader: the batch type goes to the batch import,
  // and anything else, a missing FileType included, goes to the single-file read, whose header
  // check reports a wrong type.
  const std::string fileType = ini->ReadString(qm::kLayoutHeaderSection, "FileType", "");
  std::string message;
  if (fileType == qm::kBatchLayoutFileType) {
    qm::PrintLayoutBlock block;
    size_t count = 0;
    // The import also hands back how many layouts it read into the block, and only that many are
    // printed.
    if (!ReportHeader(io, "layout show", path, qm::ImportBatchLayoutFile(*ini, block, message, &count),
                      message))
      return qmtool::kExitFailed;
    io.out << qm::kBatchLayoutFileType << ": " << count << " layouts\n";
    for (size_t n = 0; n < count; ++n) {
      char title[32];
      // Titles count from 1 in two digits: the first layout is "[01] " followed by its section
      // name.
      std::snprintf(title, sizeof title, "[%02d] ", static_cast<int>(n + 1));
      io.out << '\n';
      ShowOne(io.out, title + qm::BatchLayoutSection(n), block.Layout(n));
    }
    return qmtool::kExitOk;
  }
  qm::PrintLayout layout;
  if (!ReportHeader(io, "layout show", path, qm::ReadSingleLayoutFile(*ini, layout, message), message))
    return qmtool::kExitFailed;
  io.out << qm::kSingleLayoutFileType << ": 1 layout\n\n";
  ShowOne(io.out, qm::kSingleLayoutSection, layout);
  return qmtool::kExitOk;
}

void Add(CLI::App &app, ToolIo &io, int &result) {
  CLI::App &group = qmtool::CommandGroup(app, "layout", "print layout files (.SPF738, .BPF738)");
  // The lambdas read these strings only when a subcommand runs, after Add has returned, so they
  // must be static; each is bound to several subcommands, and base holds both import's --base and
  // export's BLOCK.
  static std::string file, base, out;
  CLI::App *record = group.add_subcommand("record",
                                          "the 284-byte record \"打开\" reads from FILE, printed as 568 "
                                          "hexadecimal digits (layout save takes them)");
  record->add_option("FILE", file, "a single layout file (.SPF738)")->required();
  qmtool::OnRun(*record, result, [&io] { return Record(io, file); });

  CLI::App *import =
      group.add_subcommand("import", "the 8524-byte block \"批量导入\" makes of FILE, written raw");
  import->add_option("FILE", file, "a batch layout file (.BPF738)")->required();
  import->add_option("--base", base, "the raw block the import starts from (default all zero)");
  import->add_option("--out", out, "the raw block to write")->required();
  qmtool::OnRun(*import, result, [&io] { return Import(io, file, base, out); });

  CLI::App *exportCommand = group.add_subcommand("export", "\"批量导出\" of a raw 8524-byte block into OUT");
  exportCommand->add_option("BLOCK", base, "the raw block (as import writes it)")->required();
  exportCommand->add_option("OUT", out, "the batch layout file to write (.BPF738)")->required();
  qmtool::OnRun(*exportCommand, result, [&io] { return Export(io, base, out); });

  CLI::App *save = group.add_subcommand("save", "\"另存为\" of a 284-byte record into OUT");
  save->add_option(
          "RECORD", file,
          "the record: 568 hexadecimal digits as layout record prints them, or 284 raw bytes; - reads "
          "standard input")
      ->required();
  save->add_option("OUT", out, "the single layout file to write (.SPF738)")->required();
  qmtool::OnRun(*save, result, [&io] { return Save(io, file, out); });

  CLI::App *show = group.add_subcommand("show", "the layouts of either kind of layout file, as text");
  show->add_option("FILE", file, "a layout file (.SPF738 or .BPF738)")->required();
  qmtool::OnRun(*show, result, [&io] { return Show(io, file); });
}

// Built at start-up, this object hands Add to the registration for the "layout" group.
const qmtool::CommandGroupRegistration registration{{"layout"}, Add};

}  // namespace
