#pragma once
// Code 128 (ISO/IEC 15417) for the PC label: encoder and painter, plain C++ with no Qt.
//
// The encoder knows only code sets B and C. It walks the text from left to right and takes a run of
// four or more digits (an odd run counts one digit less) in set C as digit pairs; everything else
// goes one byte at a time through set B. Start A, Shift and FNC1..FNC4 are never produced.
//
// The painter stretches the finished symbol to a length in pixels given by the caller: module i
// covers [i*L/N, (i+1)*L/N) along the reading direction (integer division), so the symbol is always
// exactly L pixels long whatever its module count N. No quiet zone and no human-readable line are
// painted here.
//
// Text is a byte string in GBK; only printable ASCII (0x20..0x7E) can be encoded. Every byte of a
// GBK double-byte character is 0x80 or above and is therefore rejected with Code128Error.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Symbol values 0..105 are the standard symbol characters; 106 holds the first eleven modules of
// the stop character, which the two-module termination bar kStopTermination completes.
inline constexpr int kCode128PatternCount = 107;
inline constexpr int kCode128Stop = 106;
inline constexpr int kCode128StartB = 104;
inline constexpr int kCode128StartC = 105;
inline constexpr int kCode128CodeB = 100;  // switch to set B, emitted in set C
inline constexpr int kCode128CodeC = 99;   // switch to set C, emitted in set B
inline constexpr std::string_view kCode128StopTermination = "11";

// The 107 module patterns, indexed by symbol value: eleven characters each, '1' bar, '0' space.
const std::array<std::string_view, kCode128PatternCount> &Code128Patterns();

// The error message for a text the encoder cannot take, as GBK bytes (what the core carries) and
// as UTF-8 (for the screen and the command line).
inline constexpr char kCode128ErrorUtf8[] = "字符串必须是数字或字母";
inline constexpr char kCode128ErrorGbk[] =
    "\xD7\xD6\xB7\xFB\xB4\xAE\xB1\xD8\xD0\xEB\xCA\xC7\xCA\xFD\xD7\xD6\xBB\xF2\xD7\xD6\xC4\xB8";

// Raised by Code128Encode (and so by DrawCode128 and the label renderer) for a byte outside
// 0x20..0x7E that would have to be encoded in set B. what() returns the GBK bytes of the message.
class Code128Error : public std::runtime_error {
 public:
  Code128Error();
  // The message as UTF-8.
  static std::string Utf8Message() { return kCode128ErrorUtf8; }
};

// Start, data and code-set switch values of the text, in symbol order, without the check value.
// An empty text gives an empty list. Throws Code128Error.
std::vector<int> Code128Encode(std::string_view text);

// Number of ASCII digits at the start of the text, rounded down to an even number.
int EvenDigitRunLength(std::string_view text);

// The check value (s0 + 1*s1 + 2*s2 + ... ) mod 103 of a value list that starts with its start
// value. An empty list has no check value; 0 is returned for it.
int Code128CheckValue(const std::vector<int> &values);

// The module string ('1' bar, '0' space) of a value list that already ends with its check value:
// the patterns of all values, then the 13-module stop. Its length is 11 * values.size() + 13.
// Throws std::invalid_argument for a value outside 0..105.
std::string Code128Modules(const std::vector<int> &values);

// The two operations the painter needs from a canvas.
class BarCanvas {
 public:
  virtual ~BarCanvas() = default;
  // Selects a solid brush of the colour 0xRRGGBB.
  virtual void SetSolidBrush(uint32_t rgb) = 0;
  // Fills [left, right) x [top, bottom) with the brush. An empty or inverted rectangle fills nothing.
  virtual void FillRect(int left, int top, int right, int bottom) = 0;
};

// Number of modules of the symbol of a text (start to stop, check value included); 0 for an empty
// text or one the encoder refuses. Throws nothing.
int Code128ModuleCount(std::string_view text);

// The module width in whole dots when every module of a symbol is to get the same number of
// printer dots: the largest width at which `modules` modules fit into `length` dots, at least 1.
// 0 when there is nothing to draw (length <= 0 or no modules).
int DotAlignedModuleWidth(int length, int modules);

// Paints a module string, one brush change and one fill per module (black bars, white spaces).
// Rotation code and reference point (x, y):
//   0  top-left corner,     modules left to right;  rows [y, y + height)
//   1  bottom-left corner,  modules bottom to top;  columns [x, x + height)
//   2  bottom-right corner, modules right to left;  rows [y - height, y)
//   3  top-right corner,    modules top to bottom;  columns [x - height, x)
// Any other rotation paints nothing. Returns 0.
int DrawBarModules(BarCanvas &canvas, std::string_view modules, int x, int y, int length, int height,
                   int rotation);

// Encodes the text, appends the check value and paints the symbol with DrawBarModules. The
// encoder runs first, so a rejected text throws Code128Error before anything is painted. An empty
// text paints nothing. Returns 0.
int DrawCode128(std::string_view text, BarCanvas &canvas, int x, int y, int length, int height, int rotation);

}  // namespace qm
