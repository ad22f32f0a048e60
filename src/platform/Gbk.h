#pragma once
// Text in the core is GBK bytes (code page 936) in std::string; it becomes Unicode only at the
// screen. Unencodable characters become '?', invalid byte sequences U+FFFD.
#include <QString>
#include <string>
#include <string_view>

namespace qm {

std::string ToGbk(const QString &text);
// The GBK bytes of a UTF-8 text (for the program's own Chinese literals).
std::string GbkFromUtf8(std::string_view utf8);
QString FromGbk(std::string_view bytes);
// True when this Qt can convert GBK at all (a Qt built without ICU cannot).
bool GbkAvailable();

}  // namespace qm
