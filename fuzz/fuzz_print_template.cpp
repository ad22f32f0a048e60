// Arbitrary bytes as a print template (.PNT) and as the options file, read from a file on disk as
// the program reads them. Checks what must hold for any input: a template is taken exactly when
// it has a section "Print" and then gives the same settings as the options file; a refused
// template leaves the settings alone and says why; the label quality section stays in its range;
// settings written back read back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "labels/LabelQuality.h"
#include "labels/PrintSettings.h"
#include "link/InstrumentInfoExchange.h"
#include "platform/IniFile.h"
#include "skins/Skin.h"
#include "skins/SkinOptions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// One file per process, removed when the fuzzer ends.
const char *FilePath() {
  static char path[64] = {};
  if (path[0] == 0) {
    std::snprintf(path, sizeof path, "/tmp/qm-fuzz-print-template-%d.PNT", static_cast<int>(::getpid()));
    std::atexit([] { ::unlink(path); });
  }
  return path;
}

// A text survives the INI format as it is: no line break, no blank at either end, not quoted.
bool FileKeepsText(std::string_view text) {
  if (text.empty()) return true;
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  const char first = text.front(), last = text.back();
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return false;
  if (text.size() >= 2 && (first == '"' || first == '\'') && last == first) return false;
  return true;
}

qm::PrintSettings ThroughFile(const qm::PrintSettings &settings) {
  qm::IniFile ini = qm::IniFile::FromBytes({});
  qm::WritePrintSettings(ini, settings);
  return qm::ReadPrintSettings(qm::IniFile::FromBytes(ini.Serialize()));
}

// Numbers and check boxes come back as written; a text comes back when the format can hold it.
void CheckRoundTrip(const qm::PrintSettings &s) {
  const qm::PrintSettings back = ThroughFile(s);
  const qm::LabelSettings &l = s.label, &b = back.label;
  Check(back.getCodeMode == s.getCodeMode && b.rotateIndex == l.rotateIndex);
  Check(b.printBarcode == l.printBarcode && b.printText == l.printText && b.bold == l.bold &&
        b.italic == l.italic && b.underline == l.underline);
  Check(back.printPass == s.printPass && back.printDifferent == s.printDifferent);
  const auto text = [](const std::string &written, const std::string &read) {
    if (FileKeepsText(written)) Check(read == written);
  };
  text(l.text, b.text);
  text(l.barcodeLeftMargin, b.barcodeLeftMargin);
  text(l.barcodeTopMargin, b.barcodeTopMargin);
  text(l.barcodeHeight, b.barcodeHeight);
  text(l.barcodeWidth, b.barcodeWidth);
  text(l.textLeftMargin, b.textLeftMargin);
  text(l.textTopMargin, b.textTopMargin);
  text(l.fontHeight, b.fontHeight);
  // Names pass through GBK (a character it lacks becomes '?'): from the second pass on they are
  // stable. Blanks, quotes and line breaks are ASCII, so the UTF-8 form tells what the file keeps.
  const qm::PrintSettings again = ThroughFile(back);
  if (FileKeepsText(back.printer.toStdString())) Check(again.printer == back.printer);
  if (FileKeepsText(b.fontName.toStdString())) Check(again.label.fontName == b.fontName);
}

void CheckLabelQuality(const qm::LabelQuality &quality) {
  Check(quality.offsets.size() <= static_cast<size_t>(qm::kMaxOffsetEntries));
  for (const qm::LabelQuality::Entry &entry : quality.offsets) {
    Check(entry.offset.xTenthsMm >= -qm::kMaxOffsetTenthsMm &&
          entry.offset.xTenthsMm <= qm::kMaxOffsetTenthsMm);
    Check(entry.offset.yTenthsMm >= -qm::kMaxOffsetTenthsMm &&
          entry.offset.yTenthsMm <= qm::kMaxOffsetTenthsMm);
    (void)quality.OutputFor(entry.printer);
  }
  qm::IniFile ini = qm::IniFile::FromBytes({});
  qm::WriteLabelQuality(ini, quality);
  const qm::LabelQuality back = qm::ReadLabelQuality(qm::IniFile::FromBytes(ini.Serialize()));
  Check(back.dotAligned == quality.dotAligned && back.verifyBeforePrint == quality.verifyBeforePrint);
  Check(back.offsets.size() <= quality.offsets.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out));
  }
  const qm::IniFile ini = qm::IniFile::FromBytes(bytes);
  const qm::PrintSettings fromBytes = qm::ReadPrintSettings(ini);

  // The template, chosen by the user.
  qm::PrintSettings settings = qm::DefaultPrintSettings();
  settings.getCodeMode = 7;  // a value no file gives unless it says so
  const qm::PrintSettings before = settings;
  std::string reason;
  if (qm::LoadPrintTemplate(FilePath(), settings, reason)) {
    Check(ini.HasSection(qm::kPrintSection));
    Check(settings == fromBytes);
  } else {
    Check(!ini.HasSection(qm::kPrintSection));
    Check(settings == before && !reason.empty());
  }

  // The same bytes as the options file: print settings, skin, label quality, the info constant.
  Check(qm::LoadPrintSettings(FilePath()) == fromBytes);
  Check(qm::LoadOptions(FilePath()) ==
        ini.ReadInteger(qm::kOptionsSection, qm::kSkinIndexKey, qm::kDefaultSkinIndex));
  const qm::LabelQuality quality = qm::LoadLabelQuality(FilePath());
  Check(quality == qm::ReadLabelQuality(ini));
  CheckLabelQuality(quality);
  (void)qm::InfoMaskConstantSetting(ini);

  CheckRoundTrip(fromBytes);
  return 0;
}
