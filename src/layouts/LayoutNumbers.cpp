/*
 * Parses and formats the layouts' number texts without the process locale. The parsers scan the
 * text character by character, and ParseDecimalNumber hands a normalised copy to std::from_chars.
 * The formatters take digits from std::to_chars and lay the text out themselves. ParseMillimetres
 * builds on ParseDecimalNumber, and both formatters use SpecialValue for infinities and NaN.
 */
#include "layouts/LayoutNumbers.h"

#include <charconv>
#include <cmath>

namespace qm {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string SpecialValue(double value) {
  if (std::isnan(value)) return "NAN";
  return value > 0 ? "INF" : "-INF";
}

}  // namespace

std::optional<double> ParseDecimalNumber(std::string_view text) {
  text = Trim(text);
  size_t i = 0;
  bool negative = false;
  // The sign is consumed once. It is also written into normal, so an underflow can return the zero
  // of the same sign.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The mantissa, rewritten with a point for from_chars; the decimal exponent of its first
  // significant digit is kept for telling an underflow from an overflow.
  std::string normal = negative ? "-" : "";
  bool separator = false;
  size_t digits = 0;
  bool nonZero = false;
  long long integerDigits = 0, zerosAfterSeparator = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
      normal += c;
      if (!separator) {
        // integerDigits counts integer digits from the first non-zero one, so "007.5" counts 1.
        // zerosAfterSeparator counts zeros between the separator and the first non-zero digit, so
        // "0.003" counts 2 and leading becomes -3.
        if (nonZero || c != '0') ++integerDigits;
      } else if (!nonZero && c == '0') {
        ++zerosAfterSeparator;
      }
      if (c != '0') nonZero = true;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
      normal += '.';
    } else {
      break;
    }
  }
  // A text with no digit, such as "", "-", "." or "-,", is not a number.
  if (digits == 0) return std::nullopt;
  // Decimal exponent of the first non-zero digit of the mantissa.
  const long long leading = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterSeparator + 1);

  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      normal += text[i++];
    }
    const size_t expStart = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      normal += text[i];
      // The cap stops the accumulated exponent from overflowing on a very long exponent text. Any
      // value past the cap is still far outside the double range, so the result is the same.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == expStart) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  // Any trailing text, such as "1.5mm" or "1e5x", rejects the whole text.
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (result.ptr != normal.data() + normal.size()) return std::nullopt;
  // The sign of leading + exponent tells the two out-of-range cases apart. For "1e400" it is 0 +
  // 400, so the value is too large. For "0.001e-320" it is -3 - 320, so the result is zero.
  if (result.ec == std::errc::result_out_of_range) {
    if (leading + exponent >= 0) return std::nullopt;  // too large
    return negative ? -0.0 : 0.0;                      // too small: zero of its sign
  }
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<float> ParseMillimetres(std::string_view text) {
  // Values up to halfway between the largest float and 2^128 round to the largest float: its
  // 15-digit text ("3.40282346638529E38") lies above it and must read back as it. The halfway
  // point itself rounds to even, which is infinity.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  const std::optional<double> value = ParseDecimalNumber(text);
  // The negated comparison refuses values at or beyond the bound in either sign, so the cast below
  // only sees values that round to a finite float.
  if (!value || !(std::fabs(*value) < kRoundsToInfinity)) return std::nullopt;
  return static_cast<float>(*value);
}

std::optional<int32_t> ParseIntegerText(std::string_view text) {
  text = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  // The sign comes before the prefix, so "-$10" reads as -16 and "0X1f" as 31.
  if (i < text.size() && text[i] == '$') {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A text with nothing after its sign or prefix, such as "-", "$" or "0x", fails here.
  if (i >= text.size()) return std::nullopt;
  // Decimal texts reach 2147483647, or 2147483648 when negative. Hexadecimal texts take any 32-bit
  // pattern, so "0xFFFFFFFF" gives -1.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checking after every digit keeps value small, since it never exceeds limit * 16 + 15.
    if (value > limit) return std::nullopt;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  // Negation in uint32_t wraps modulo 2^32, so "-2147483648" becomes 0x80000000, the smallest
  // int32_t, without signed overflow.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string FormatOneDecimal(float value) {
  if (!std::isfinite(value)) return SpecialValue(value);
  // Ten times a float is exact in a double (24 + 4 significant bits), so the rounding below sees
  // the record's exact value; std::round takes halves away from zero.
  const double tenths = std::round(static_cast<double>(value) * 10.0);
  // This check comes before the sign is taken, so a tenths value of negative zero (from -0.04 or
  // -0.0) gives no minus sign.
  if (tenths == 0) return "0.0";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(tenths), std::chars_format::fixed, 0);
  const std::string_view digits(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string out = tenths < 0 ? "-" : "";
  // A single digit means a magnitude below 1: "5" becomes "0.5", while "13" becomes "1.3".
  if (digits.size() < 2) {
    out += '0';
  } else {
    out += digits.substr(0, digits.size() - 1);
  }
  out += '.';
  out += digits.back();
  return out;
}

std::string FormatGeneral15(double value) {
  if (!std::isfinite(value)) return SpecialValue(value);
  // Zero is handled here because the value < 0 test below would lose the minus of negative zero.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // "d.dddddddddddddde+XX": 15 significant digits, correctly rounded.
  char buffer[64];
  // Precision 14 after the point gives one leading digit plus 14, which is 15 significant digits.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e))
    if (IsDigit(c)) digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // The '+' is skipped because std::from_chars for integers does not accept a leading plus.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

  std::string out = value < 0 ? "-" : "";
  const int count = static_cast<int>(digits.size());
  // For 2.3f, widened to 2.29999995231628 with exponent 0, the integer part is "2" and the
  // remaining 14 digits follow the point.
  if (exponent >= -4 && exponent <= 14) {
    if (exponent >= 0) {
      const int integerDigits = exponent + 1;
      // For 100, digits is "1" and exponent is 2, so two zeros are appended, giving "100".
      if (count <= integerDigits) {
        out += digits;
        out.append(static_cast<size_t>(integerDigits - count), '0');
      } else {
        out += digits.substr(0, static_cast<size_t>(integerDigits));
        out += '.';
        out += digits.substr(static_cast<size_t>(integerDigits));
      }
    } else {
      // For 0.0001, exponent is -4, so three zeros follow "0." before digits "1".
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    // For 1.5e-5, digits "15" give "1.5E-5". Positive exponents get no plus sign, so 1e15 gives
    // "1E15".
    out += digits[0];
    if (count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

}  // namespace qm
