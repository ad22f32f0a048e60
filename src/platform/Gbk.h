#pragma once
// Text in the core is GBK bytes (code page 936) in std::string; it becomes Unicode only at the
// screen. Converting to GBK, a character GBK lacks becomes '?' (so does a broken UTF-8 sequence);
// converting from GBK, an invalid byte sequence becomes U+FFFD and a lead byte left alone at the
// very end is dropped. 0x80 is the euro sign and 0xFF U+F8F5, as in Windows' code page 936.
// Windows converts with its code page 936, POSIX with iconv's GBK; both see the same rules here.
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The GBK bytes of a UTF-8 text (for the program's own Chinese literals and the user's input).
std::string GbkFromUtf8(std::string_view utf8);
// The GBK bytes of a UTF-8 text that GBK can hold whole; nothing when a character has no GBK form
// or the UTF-8 is broken (for texts that must not change, such as a bar code's contents).
std::optional<std::string> GbkFromUtf8Strict(std::string_view utf8);
// The UTF-8 text of GBK bytes.
std::string Utf8FromGbk(std::string_view gbk);
// True when this system can convert GBK at all (an iconv without its GBK module cannot).
bool GbkAvailable();

namespace gbk_detail {
// The system's converter for one character each way; Gbk.cpp does the rest.
// Appends the one or two GBK bytes of a code point (not ASCII); false when GBK has none.
bool EncodeCodePoint(char32_t codePoint, std::string &out);
// The code point of a double-byte GBK character; false when the pair is unassigned.
bool DecodePair(unsigned char lead, unsigned char trail, char32_t &codePoint);
bool ConverterAvailable();
}  // namespace gbk_detail

}  // namespace qm
