#pragma once
// Number texts of the print layouts: what the window's edits show and take, and how the layout
// files write and read reals. Independent of the process locale: a point is always written, and a
// point or a comma is taken as the decimal separator, so files written on any system read back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// A decimal number: blanks (space, tab) around it, an optional sign, digits with at most one
// decimal separator ('.' or ','), at least one digit, and an optional exponent (e or E, optional
// sign, digits). Nothing else: no thousands separators, no "INF" or "NAN", no hexadecimal.
// A value too small for a double gives zero of its sign; one too large is not a number.
std::optional<double> ParseDecimalNumber(std::string_view text);

// A millimetre value as the record stores it: ParseDecimalNumber rounded to float32. Values
// beyond the float32 range are not numbers.
std::optional<float> ParseMillimetres(std::string_view text);

// An integer: blanks around it, an optional sign, then decimal digits, or hexadecimal digits after
// "0x" or "$"; within the 32-bit range (hexadecimal up to 0xFFFFFFFF, taken as its bits).
std::optional<int32_t> ParseIntegerText(std::string_view text);

// A millimetre value as the window shows it: one decimal, rounded half away from zero ("1.3" for
// 1.26, "0.0" for 0.04 and -0.04, "-0.5" for -0.5). Infinities and NaN give "INF", "-INF", "NAN",
// which are not numbers when read back.
std::string FormatOneDecimal(float value);

// A real as the layout files write it: the shortest general form with at most 15 significant
// digits; fixed notation for decimal exponents from -4 to 14 ("2", "1.5", "2.29999995231628",
// "0.0001"), otherwise scientific ("1E15", "1.5E-5", "1E-5"). Negative zero keeps its sign ("-0");
// infinities and NaN give "INF", "-INF", "NAN".
std::string FormatGeneral15(double value);

}  // namespace qm
