/*
 * Turns a text into Code 128 symbol values, then into a string of modules, then into filled
 * rectangles. Code128Encode yields the start, switch and data values, DrawCode128 appends
 * Code128CheckValue and expands everything through the pattern table into modules, and
 * DrawBarModules stretches those modules over the requested length. Code128ModuleCount predicts
 * the symbol's module count without painting and turns a refused text into 0 instead of an
 * exception.
 */
#include "labels/Code128.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace qm {

namespace {

// Element widths (bar, space, bar, space, bar, space) of the symbol characters 0..105 and the
// first six elements of the stop character (2 3 3 1 1 1, then the termination bar of 2).
constexpr std::array<std::string_view, kCode128PatternCount> kWidths = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "233111",
};

// Expands each width string into an eleven-character module string; views point into storage, so a
// table must stay where it was built, which the one function-local instance in Code128Patterns
// does.
struct PatternTable {
  std::array<std::string, kCode128PatternCount> storage;
  std::array<std::string_view, kCode128PatternCount> views;

  PatternTable() {
    for (int v = 0; v < kCode128PatternCount; ++v) {
      std::string &modules = storage[static_cast<size_t>(v)];
      bool bar = true;
      for (char w : kWidths[static_cast<size_t>(v)]) {
        // Widths alternate bar, space, bar, starting with a bar: widths 2 1 3 become "110111".
        modules.append(static_cast<size_t>(w - '0'), bar ? '1' : '0');
        bar = !bar;
      }
      views[static_cast<size_t>(v)] = modules;
    }
  }
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

const std::array<std::string_view, kCode128PatternCount> &Code128Patterns() {
  // Built on the first call only; a function-local static is initialised once even when several
  // threads call at the same time.
  static const PatternTable table;
  return table.views;
}

Code128Error::Code128Error() : std::runtime_error(kCode128ErrorGbk) {}

int EvenDigitRunLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  // Clearing the lowest bit rounds down to even: "12345a" has five digits and gives 4.
  return static_cast<int>(n & ~size_t{1});
}

// Worked example: "AB123456" gives 104 (Start B), 33, 34, then 99 (Code C) and 12, 34, 56; "12345"
// gives Start C, 12, 34, then Code B and 21 for the last '5'.
std::vector<int> Code128Encode(std::string_view text) {
  enum class Set { kNone, kB, kC };
  std::vector<int> values;
  Set set = Set::kNone;
  while (!text.empty()) {
    const int run = EvenDigitRunLength(text);
    // A run of two or three digits stays in set B one byte at a time, so "123" becomes three set B
    // values.
    if (run >= 4) {
      if (set == Set::kNone) {
        values.push_back(kCode128StartC);
      } else if (set != Set::kC) {
        values.push_back(kCode128CodeC);
      }
      set = Set::kC;
      for (int i = 0; i < run; i += 2) values.push_back((text[i] - '0') * 10 + (text[i + 1] - '0'));
      text.remove_prefix(static_cast<size_t>(run));
      continue;
    }
    // Compared as a signed byte: everything from 0x80 up is negative and fails the lower bound.
    const auto c = static_cast<int8_t>(text.front());
    // A refused byte throws before any value is returned, so no partial list escapes.
    if (c < 0x20 || c > 0x7E) throw Code128Error();
    if (set == Set::kNone) {
      values.push_back(kCode128StartB);
    } else if (set != Set::kB) {
      values.push_back(kCode128CodeB);
    }
    set = Set::kB;
    // Set B values are the byte minus 32: 'A' (65) becomes 33.
    values.push_back(c - 32);
    text.remove_prefix(1);
  }
  return values;
}

// Worked example for 104, 33, 34: 104 mod 103 is 1, plus 1*33 is 34, plus 2*34 is 102, so the
// check value is 102.
int Code128CheckValue(const std::vector<int> &values) {
  if (values.empty()) return 0;
  // Reduced at every step so that no length of list can overflow.
  int sum = values[0] % 103;
  for (size_t i = 1; i < values.size(); ++i) {
    // Both factors are first reduced below 103, so the product stays far inside 64 bits.
    sum = static_cast<int>((sum + static_cast<int64_t>(i % 103) * (values[i] % 103)) % 103);
  }
  return sum;
}

std::string Code128Modules(const std::vector<int> &values) {
  const auto &patterns = Code128Patterns();
  std::string modules;
  modules.reserve(values.size() * 11 + 13);
  for (int v : values) {
    // 106 is rejected as well, so the stop pattern can only come from the two appends below.
    if (v < 0 || v >= kCode128Stop) throw std::invalid_argument("Code 128 symbol value out of range");
    modules += patterns[static_cast<size_t>(v)];
  }
  // The stored stop pattern holds eleven modules; the termination bar brings it to 13.
  modules += patterns[kCode128Stop];
  modules += kCode128StopTermination;
  return modules;
}

int Code128ModuleCount(std::string_view text) {
  std::vector<int> values;
  try {
    values = Code128Encode(text);
  } catch (const Code128Error &) {
    return 0;
  }
  // Encoding "AB123456" gives 7 values, so 11 * 8 + 13 = 101 modules.
  if (values.empty()) return 0;
  // The values, the check value, then the 13-module stop; kept inside the int range for any text.
  const size_t modules = 11 * (values.size() + 1) + 13;
  return modules > static_cast<size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                        : static_cast<int>(modules);
}

int DotAlignedModuleWidth(int length, int modules) {
  if (length <= 0 || modules <= 0) return 0;
  // 101 modules in 300 dots give 2 dots each (202 used); in 50 dots the result is still 1 even
  // though the symbol cannot fit.
  return std::max(1, length / modules);
}

int DrawBarModules(BarCanvas &canvas, std::string_view modules, int x, int y, int length, int height,
                   int rotation) {
  if (rotation < 0 || rotation > 3) return 0;
  const int64_t n = static_cast<int64_t>(modules.size());
  // Edges are computed in 64 bits and clamped, so extreme arguments cannot overflow.
  const auto edge = [](int64_t v) {
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  };
  const int64_t x0 = x, y0 = y, h = height;
  for (int64_t i = 0; i < n; ++i) {
    // Cumulative positions, product first: each module is L/N rounded down or up.
    const int64_t p0 = i * length / n;
    const int64_t p1 = (i + 1) * length / n;
    canvas.SetSolidBrush(modules[static_cast<size_t>(i)] == '1' ? 0x000000u : 0xFFFFFFu);
    switch (rotation) {
      case 0:
        canvas.FillRect(edge(x0 + p0), edge(y0), edge(x0 + p1), edge(y0 + h));
        break;
      case 1:
        // Rotation 1 grows upwards from y, so the module offsets are subtracted.
        canvas.FillRect(edge(x0), edge(y0 - p1), edge(x0 + h), edge(y0 - p0));
        break;
      case 2:
        canvas.FillRect(edge(x0 - p1), edge(y0 - h), edge(x0 - p0), edge(y0));
        break;
      case 3:
        canvas.FillRect(edge(x0 - h), edge(y0 + p0), edge(x0), edge(y0 + p1));
        break;
    }
  }
  return 0;
}

int DrawCode128(std::string_view text, BarCanvas &canvas, int x, int y, int length, int height,
                int rotation) {
  std::vector<int> values = Code128Encode(text);
  // No check value or stop is computed for an empty list, so nothing at all is painted.
  if (values.empty()) return 0;  // no symbol for an empty text
  values.push_back(Code128CheckValue(values));
  DrawBarModules(canvas, Code128Modules(values), x, y, length, height, rotation);
  return 0;
}

}  // namespace qm
