// qm738-tool layout ...: the print layout files from the command line, doing what the print
// layouts window does with them.
//   layout record FILE.SPF738                          the record "打开" reads, as 568 hex digits
//   layout import FILE.BPF738 [--base BLOCK] --out BLOCK  the block "批量导入" makes of the file
//   layout export BLOCK OUT.BPF738                     "批量导出" of a raw 8524-byte block
//   layout save RECORD OUT.SPF738                      "另存为" of a raw 284-byte record
//   layout show FILE                                   the layouts of either kind of file, as text
// The messages of the window go to stderr in UTF-8: a wrong FileType or an unknown Version ends
// the command with exit code 1; the newer-version warning is printed and the command goes on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>

#include "ToolCommand.h"
#include "layouts/LayoutFields.h"
#include "layouts/LayoutFiles.h"
#include "layouts/LayoutMessages.h"
#include "layouts/PrintLayout.h"
#include "platform/AtomicFile.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"

namespace {

std::string Utf8(const std::string &gbk) {
  return qm::Utf8FromGbk(gbk);
}

std::optional<std::string> ReadWholeFile(const std::string &path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

std::span<const uint8_t> AsBytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// A raw file of exactly `size` bytes; otherwise an error on err and nullopt.
std::optional<std::string> ReadRawFile(const std::string &command, const std::string &path, size_t size,
                                       const char *what, std::ostream &err) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    err << command << ": cannot read " << path << '\n';
    return std::nullopt;
  }
  if (bytes->size() != size) {
    err << command << ": " << path << " holds " << bytes->size() << " bytes; " << what << " has " << size
        << '\n';
    return std::nullopt;
  }
  return bytes;
}

// The layout file at path as the window opens it: nullopt (after a message on err) when it
// cannot be read at all.
std::optional<qm::IniFile> OpenLayoutFile(const std::string &command, const std::string &path,
                                          std::ostream &err) {
  std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    err << command << ": cannot read " << path << '\n';
    return std::nullopt;
  }
  return qm::IniFile::FromBytes(*bytes, path);
}

// Prints the message of a header check; true when the file is to be read.
bool ReportHeader(qm::LayoutFileStatus status, const std::string &message, std::ostream &err) {
  if (!message.empty()) err << Utf8(message) << '\n';
  return status == qm::LayoutFileStatus::kRead || status == qm::LayoutFileStatus::kReadNewerVersion;
}

int Record(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  if (args.size() != 1) {
    err << "usage: qm738-tool layout record FILE.SPF738\n";
    return 2;
  }
  const std::optional<qm::IniFile> ini = OpenLayoutFile("layout record", args[0], err);
  if (!ini) return 1;
  qm::PrintLayout layout;  // the edit buffer, all zero
  std::string message;
  if (!ReportHeader(qm::ReadSingleLayoutFile(*ini, layout, message), message, err)) return 1;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const uint8_t b : layout.bytes) out << kDigits[b >> 4] << kDigits[b & 15];
  out << '\n';
  return 0;
}

int Import(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  std::string file, base, output;
  bool usage = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--base" || args[i] == "--out") && i + 1 < args.size()) {
      (args[i] == "--base" ? base : output) = args[i + 1];
      ++i;
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      usage = true;
    }
  }
  if (usage || file.empty() || output.empty()) {
    err << "usage: qm738-tool layout import FILE.BPF738 [--base BLOCK.bin] --out BLOCK.bin\n";
    return 2;
  }
  qm::PrintLayoutBlock block;
  if (!base.empty()) {
    const std::optional<std::string> bytes =
        ReadRawFile("layout import", base, qm::kPrintLayoutBlockSize, "a layout block", err);
    if (!bytes) return 1;
    block = qm::PrintLayoutBlock::FromBytes(AsBytes(*bytes));
  }
  const std::optional<qm::IniFile> ini = OpenLayoutFile("layout import", file, err);
  if (!ini) return 1;
  std::string message;
  if (!ReportHeader(qm::ImportBatchLayoutFile(*ini, block, message), message, err)) return 1;
  const std::string_view bytes(reinterpret_cast<const char *>(block.bytes.data()), block.bytes.size());
  if (!qm::WriteFileAtomically(output, bytes)) {
    err << "layout import: cannot write " << output << '\n';
    return 1;
  }
  return 0;
}

std::string UnableToWrite(const std::string &path) {
  std::string text = qm::kUnableToWriteFormat;
  return text.replace(text.find("%s"), 2, path);
}

int Export(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  if (args.size() != 2) {
    err << "usage: qm738-tool layout export BLOCK.bin OUT.BPF738\n";
    return 2;
  }
  const std::optional<std::string> bytes =
      ReadRawFile("layout export", args[0], qm::kPrintLayoutBlockSize, "a layout block", err);
  if (!bytes) return 1;
  if (!qm::ExportBatchLayoutFile(args[1], qm::PrintLayoutBlock::FromBytes(AsBytes(*bytes)))) {
    err << UnableToWrite(args[1]) << '\n';
    return 1;
  }
  return 0;
}

int Save(const std::vector<std::string> &args, std::istream &, std::ostream &, std::ostream &err) {
  if (args.size() != 2) {
    err << "usage: qm738-tool layout save RECORD.bin OUT.SPF738\n";
    return 2;
  }
  const std::optional<std::string> bytes =
      ReadRawFile("layout save", args[0], qm::kPrintLayoutSize, "a layout record", err);
  if (!bytes) return 1;
  const qm::PrintLayout layout = qm::PrintLayout::FromBytes(AsBytes(*bytes));
  // The window checks the fields that show the record before it writes anything.
  std::string message;
  if (!qm::ValidateLayout(qm::ShowLayout(layout), message)) {
    err << Utf8(message) << '\n';
    return 1;
  }
  if (!qm::SaveSingleLayoutFile(args[1], layout)) {
    err << UnableToWrite(args[1]) << '\n';
    return 1;
  }
  return 0;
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
  if (value < 0 || value >= qm::kLayoutZoomItemCount) return std::to_string(value) + " (not in the list)";
  return std::to_string(value) + " (x" + std::to_string(value + 1) + ")";
}

// Line breaks of a memo made visible, so that each field stays on one line.
std::string OneLine(const std::string &utf8) {
  std::string text;
  for (const char c : utf8) {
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

int Show(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err) {
  if (args.size() != 1) {
    err << "usage: qm738-tool layout show FILE\n";
    return 2;
  }
  const std::optional<qm::IniFile> ini = OpenLayoutFile("layout show", args[0], err);
  if (!ini) return 1;
  const std::string fileType = ini->ReadString(qm::kLayoutHeaderSection, "FileType", "");
  std::string message;
  if (fileType == qm::kBatchLayoutFileType) {
    qm::PrintLayoutBlock block;
    size_t count = 0;
    if (!ReportHeader(qm::ImportBatchLayoutFile(*ini, block, message, &count), message, err)) return 1;
    out << qm::kBatchLayoutFileType << ": " << count << " layouts\n";
    for (size_t n = 0; n < count; ++n) {
      char title[32];
      std::snprintf(title, sizeof title, "[%02d] ", static_cast<int>(n + 1));
      out << '\n';
      ShowOne(out, title + qm::BatchLayoutSection(n), block.Layout(n));
    }
    return 0;
  }
  qm::PrintLayout layout;
  if (!ReportHeader(qm::ReadSingleLayoutFile(*ini, layout, message), message, err)) return 1;
  out << qm::kSingleLayoutFileType << ": 1 layout\n\n";
  ShowOne(out, qm::kSingleLayoutSection, layout);
  return 0;
}

const qmtool::ToolCommandRegistration record{{"layout record", "FILE.SPF738", Record}};
const qmtool::ToolCommandRegistration importCommand{
    {"layout import", "FILE.BPF738 [--base BLOCK.bin] --out BLOCK.bin", Import}};
const qmtool::ToolCommandRegistration exportCommand{{"layout export", "BLOCK.bin OUT.BPF738", Export}};
const qmtool::ToolCommandRegistration save{{"layout save", "RECORD.bin OUT.SPF738", Save}};
const qmtool::ToolCommandRegistration show{{"layout show", "FILE (.SPF738 or .BPF738)", Show}};

}  // namespace
