#pragma once
// The print layouts the instrument keeps for the label printer on its serial port: one layout
// record (PrintLayout, 284 bytes) and the block of all thirty with the index of the one in use
// (PrintLayoutBlock, 8524 bytes), byte for byte as they travel to and from the instrument.
//
// The records keep their raw bytes, reserved bytes included; the accessors read and write single
// fields at fixed offsets (numbers little-endian, margins IEEE 754 single precision). Text fields
// are GBK bytes, NUL-terminated and zero-filled; reading one stops at its first NUL or at the end
// of the field, whichever comes first.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm {

inline constexpr size_t kPrintLayoutSize = 284;
inline constexpr size_t kPrintLayoutCount = 30;
inline constexpr size_t kPrintLayoutBlockSize = 4 + kPrintLayoutCount * kPrintLayoutSize;  // 8524

// Longest texts the record holds (each field has one byte more for the closing NUL).
inline constexpr size_t kLayoutNameMax = 50;
inline constexpr size_t kLayoutFontNameMax = 50;
inline constexpr size_t kLayoutMemoMax = 100;

// The longest prefix of text that has at most maxBytes bytes and does not end inside a GBK
// double-byte character (a lead byte 0x81-0xFE followed by a trail byte 0x40-0xFE other than
// 0x7F). A character that would straddle the limit is left out whole.
std::string_view CutGbkText(std::string_view text, size_t maxBytes);

struct PrintLayout {
  std::array<uint8_t, kPrintLayoutSize> bytes{};

  // A record from received or stored bytes: the first 284 bytes are taken, missing bytes are zero.
  static PrintLayout FromBytes(std::span<const uint8_t> data);

  std::string Name() const { return Text<2, kLayoutNameMax + 1>(); }
  int8_t Printer() const { return I8(53); }
  int8_t GetCodeMode() const { return I8(54); }
  bool PrintBarcode() const { return bytes[55] != 0; }
  float BarcodeLeftMargin() const { return F32(56); }
  float BarcodeTopMargin() const { return F32(60); }
  float BarcodeHeight() const { return F32(64); }
  int8_t BarcodeRotation() const { return I8(68); }
  int32_t BarcodeNarrowDot() const { return I32(72); }
  int32_t BarcodeWideDot() const { return I32(76); }
  bool PrintString() const { return bytes[80] != 0; }
  float StringLeftMargin() const { return F32(84); }
  float StringTopMargin() const { return F32(88); }
  int8_t Font() const { return I8(92); }
  std::string FontName() const { return Text<93, kLayoutFontNameMax + 1>(); }
  int8_t StringRotation() const { return I8(144); }
  int8_t HorizontalZoomIn() const { return I8(145); }
  int8_t VerticalZoomIn() const { return I8(146); }
  std::string Memo() const { return Text<180, kLayoutMemoMax + 1>(); }

  // The text setters zero the whole field and store the text cut by CutGbkText to the field's
  // longest text, so the field always ends in a NUL.
  void SetName(std::string_view gbk) { SetText<2, kLayoutNameMax + 1>(gbk); }
  void SetPrinter(int8_t index) { SetI8(53, index); }
  void SetGetCodeMode(int8_t index) { SetI8(54, index); }
  void SetPrintBarcode(bool on) { bytes[55] = on ? 1 : 0; }
  void SetBarcodeLeftMargin(float mm) { SetF32(56, mm); }
  void SetBarcodeTopMargin(float mm) { SetF32(60, mm); }
  void SetBarcodeHeight(float mm) { SetF32(64, mm); }
  void SetBarcodeRotation(int8_t index) { SetI8(68, index); }
  void SetBarcodeNarrowDot(int32_t dots) { SetI32(72, dots); }
  void SetBarcodeWideDot(int32_t dots) { SetI32(76, dots); }
  void SetPrintString(bool on) { bytes[80] = on ? 1 : 0; }
  void SetStringLeftMargin(float mm) { SetF32(84, mm); }
  void SetStringTopMargin(float mm) { SetF32(88, mm); }
  void SetFont(int8_t index) { SetI8(92, index); }
  void SetFontName(std::string_view gbk) { SetText<93, kLayoutFontNameMax + 1>(gbk); }
  void SetStringRotation(int8_t index) { SetI8(144, index); }
  void SetHorizontalZoomIn(int8_t index) { SetI8(145, index); }
  void SetVerticalZoomIn(int8_t index) { SetI8(146, index); }
  void SetMemo(std::string_view gbk) { SetText<180, kLayoutMemoMax + 1>(gbk); }

  // Empties the name the way the list editor does: only its first byte becomes 0, the rest of the
  // field keeps its bytes.
  void ClearName() { bytes[2] = 0; }

  bool operator==(const PrintLayout &) const = default;

 private:
  template <size_t Offset, size_t Size>
  std::string Text() const {
    static_assert(Offset + Size <= kPrintLayoutSize);
    const auto *begin = bytes.data() + Offset;
    size_t n = 0;
    while (n < Size && begin[n] != 0) ++n;
    return std::string(reinterpret_cast<const char *>(begin), n);
  }
  template <size_t Offset, size_t Size>
  void SetText(std::string_view gbk) {
    static_assert(Offset + Size <= kPrintLayoutSize);
    const std::string_view cut = CutGbkText(gbk, Size - 1);
    for (size_t i = 0; i < Size; ++i) bytes[Offset + i] = i < cut.size() ? static_cast<uint8_t>(cut[i]) : 0;
  }
  int8_t I8(size_t offset) const { return static_cast<int8_t>(bytes.at(offset)); }
  void SetI8(size_t offset, int8_t value) { bytes.at(offset) = static_cast<uint8_t>(value); }
  uint32_t U32(size_t offset) const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    return v;
  }
  void SetU32(size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
  void SetI32(size_t offset, int32_t value) { SetU32(offset, static_cast<uint32_t>(value)); }
  float F32(size_t offset) const { return std::bit_cast<float>(U32(offset)); }
  void SetF32(size_t offset, float value) { SetU32(offset, std::bit_cast<uint32_t>(value)); }
};

struct PrintLayoutBlock {
  std::array<uint8_t, kPrintLayoutBlockSize> bytes{};

  // A block from received or stored bytes: the first 8524 bytes are taken, missing bytes are zero.
  static PrintLayoutBlock FromBytes(std::span<const uint8_t> data);

  // The index of the layout the instrument uses, as stored (it may lie outside 0..29).
  int32_t CurrentLayout() const;
  void SetCurrentLayout(int32_t index);

  // Slot n (0..29) as a record, and storing a record into it. A slot outside 0..29 reads as an
  // all-zero record and is never written.
  PrintLayout Layout(size_t n) const;
  void SetLayout(size_t n, const PrintLayout &layout);

  bool operator==(const PrintLayoutBlock &) const = default;
};

// The item texts of the window's drop-down lists in index order (UTF-8: they only go to the screen
// and the terminal). The magnification lists have 24 items, "1" to "24": the index is the factor
// minus one.
inline constexpr std::array<std::string_view, 2> kLayoutPrinterItems = {"博思得C168/200s", "博思得C168/300s"};
inline constexpr std::array<std::string_view, 2> kLayoutGetCodeModeItems = {"ASN全部17位",
                                                                            "ASN前11位+倒数第2位"};
inline constexpr std::array<std::string_view, 4> kLayoutRotationItems = {"0度", "90度", "180度", "270度"};
inline constexpr std::array<std::string_view, 13> kLayoutFontItems = {
    "内置英文字体1", "内置英文字体2", "内置英文字体3", "内置英文字体4", "内置英文字体5",
    "内置中文字体6", "下载字体A",     "下载字体B",     "下载字体C",     "下载字体D",
    "下载字体E",     "下载字体F",     "下载字体G"};
inline constexpr int kLayoutZoomItemCount = 24;

}  // namespace qm
