// Arbitrary bytes as a single and as a batch layout file, and as a layout block from the
// instrument. Checks what must hold for any input: records read from a file end every text in a
// NUL and keep their reserved bytes zero; the window's fields of a record collect back into a
// record that shows the same; a record written to a file reads back with the same numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "layouts/LayoutFields.h"
#include "layouts/LayoutFiles.h"
#include "layouts/LayoutList.h"
#include "layouts/LayoutNumbers.h"
#include "layouts/PrintLayout.h"
#include "platform/IniFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameBits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

// A written float reads back as itself (NaN and infinities fall back to the default instead).
void CheckReal(float written, float read) {
  if (std::isfinite(written)) Check(SameBits(written, read));
  const std::optional<float> shown = qm::ParseMillimetres(qm::FormatOneDecimal(written));
  Check(shown.has_value() == std::isfinite(written));
}

// A text survives the file when the INI format can hold it as it is.
bool FileKeepsText(const std::string &text) {
  if (text.empty()) return true;
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  const char first = text.front(), last = text.back();
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return false;
  if (text.size() >= 2 && (first == '"' || first == '\'') && last == first) return false;
  return true;
}

void CheckFileRoundTrip(const qm::PrintLayout &layout) {
  qm::IniFile ini = qm::IniFile::FromBytes({});
  qm::WriteSingleLayoutFile(ini, layout);
  qm::PrintLayout back;
  std::string message;
  Check(qm::ReadSingleLayoutFile(qm::IniFile::FromBytes(ini.Serialize()), back, message) ==
        qm::LayoutFileStatus::kRead);
  Check(back.Printer() == layout.Printer() && back.GetCodeMode() == layout.GetCodeMode());
  Check(back.PrintBarcode() == layout.PrintBarcode() && back.PrintString() == layout.PrintString());
  Check(back.BarcodeRotation() == layout.BarcodeRotation() &&
        back.StringRotation() == layout.StringRotation());
  Check(back.Font() == layout.Font());
  Check(back.HorizontalZoomIn() == layout.HorizontalZoomIn() &&
        back.VerticalZoomIn() == layout.VerticalZoomIn());
  Check(back.BarcodeNarrowDot() == layout.BarcodeNarrowDot() &&
        back.BarcodeWideDot() == layout.BarcodeWideDot());
  CheckReal(layout.BarcodeLeftMargin(), back.BarcodeLeftMargin());
  CheckReal(layout.BarcodeTopMargin(), back.BarcodeTopMargin());
  CheckReal(layout.BarcodeHeight(), back.BarcodeHeight());
  CheckReal(layout.StringLeftMargin(), back.StringLeftMargin());
  CheckReal(layout.StringTopMargin(), back.StringTopMargin());
  // A text without a NUL in its field comes back cut to the field's longest text.
  const auto checkText = [](const std::string &text, const std::string &again, size_t max) {
    if (FileKeepsText(text)) Check(again == qm::CutGbkText(text, max));
  };
  checkText(layout.Name(), back.Name(), qm::kLayoutNameMax);
  checkText(layout.FontName(), back.FontName(), qm::kLayoutFontNameMax);
  checkText(layout.Memo(), back.Memo(), qm::kLayoutMemoMax);
}

void CheckFields(const qm::PrintLayout &layout) {
  const qm::LayoutFields fields = qm::ShowLayout(layout);
  std::string message;
  (void)qm::ValidateLayout(fields, message);
  qm::PrintLayout collected;
  if (qm::CollectLayout(fields, collected, message)) {
    const qm::LayoutFields again = qm::ShowLayout(collected);
    // Texts cut to their field and flags normalised to 1 show the same from the second pass on.
    Check(qm::ShowLayout([&] {
            qm::PrintLayout second;
            Check(qm::CollectLayout(again, second, message));
            return second;
          }()) == again);
  }
}

// A record read from a file.
void CheckReadRecord(const qm::PrintLayout &layout) {
  Check(layout.bytes[52] == 0 && layout.bytes[143] == 0 && layout.bytes[280] == 0);
  for (size_t i : {0, 1, 69, 70, 71, 81, 82, 83, 281, 282, 283}) Check(layout.bytes[i] == 0);
  for (size_t i = 147; i < 180; ++i) Check(layout.bytes[i] == 0);
  Check(layout.bytes[55] <= 1 && layout.bytes[80] <= 1);
  CheckFields(layout);
  std::string message;
  qm::PrintLayout collected;
  Check(qm::CollectLayout(qm::ShowLayout(layout), collected, message));  // file margins are finite
  CheckFileRoundTrip(layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const qm::IniFile ini = qm::IniFile::FromBytes(bytes);
  std::string message;

  qm::PrintLayout single;
  const qm::LayoutFileStatus singleStatus = qm::ReadSingleLayoutFile(ini, single, message);
  if (singleStatus == qm::LayoutFileStatus::kRead || singleStatus == qm::LayoutFileStatus::kReadNewerVersion)
    CheckReadRecord(single);
  // The section itself, whatever the header says, so that the fuzzer reaches the keys.
  CheckReadRecord(qm::ReadLayoutSection(ini, qm::kSingleLayoutSection));

  qm::PrintLayoutBlock block;
  size_t imported = 0;
  (void)qm::ImportBatchLayoutFile(ini, block, message, &imported);
  Check(imported <= qm::kPrintLayoutCount);
  for (size_t n = 0; n < imported; ++n) CheckReadRecord(block.Layout(n));
  Check(qm::LayoutListRows(block).size() == qm::kPrintLayoutCount);

  // The same bytes as a block from the instrument: anything in every field.
  qm::PrintLayoutBlock device = qm::PrintLayoutBlock::FromBytes(std::span(data, size));
  const int row = qm::LayoutRowToShow(device);
  Check(row >= 0 && row < static_cast<int>(qm::kPrintLayoutCount));
  // Slots past the end of the input are all zero: one of them is enough.
  for (size_t n = 0; n < qm::kPrintLayoutCount && 4 + n * qm::kPrintLayoutSize <= size; ++n) {
    CheckFields(device.Layout(n));
    CheckFileRoundTrip(device.Layout(n));
  }
  const int moved = qm::DeleteLayout(device, qm::InsertLayout(device, qm::MoveLayoutDown(device, row)));
  Check(moved >= 0 && moved < static_cast<int>(qm::kPrintLayoutCount));
  return 0;
}
