#include "platform/IniFile.h"

#include <cstdint>

#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace qm {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// True when s[i] and s[i + 1] form one GBK double-byte character (lead byte 0x81-0xFE, trail byte
// 0x40-0xFE except 0x7F).
bool IsDoubleByte(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return false;
  const auto lead = static_cast<unsigned char>(s[i]);
  const auto trail = static_cast<unsigned char>(s[i + 1]);
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive comparison of GBK names: ASCII letters fold, double-byte characters compare
// exactly (their trail byte may look like an ASCII letter).
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsDoubleByte(a, i)) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// Position of the last `c` (an ASCII character) in s that is not the trail byte of a GBK
// character, or npos.
size_t FindLastChar(std::string_view s, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsDoubleByte(s, i)) {
      ++i;
    } else if (s[i] == c) {
      found = i;
    }
  }
  return found;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// The value part of a key line: trimmed, without one pair of enclosing quotes.
std::string_view ValueOf(std::string_view text, bool unquote) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view value = Trim(text.substr(eq + 1));
  if (unquote && value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Integer text as the Windows profile functions and Delphi's StrToInt take it: optional sign,
// then decimal digits, or hexadecimal digits after "0x" or "$". Nothing else may follow.
bool ParseInteger(std::string_view s, int &out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    i += 1;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > limit) return false;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  out = static_cast<int32_t>(bits);
  return true;
}

constexpr size_t kMaxIniFileBytes = size_t{16} << 20;

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string bytes;
  switch (ReadWholeFile(path_, bytes, nullptr, kMaxIniFileBytes + 1)) {
    case ReadFileOutcome::kRead:
      // No settings file is this large: it is not one, and parsing it would take the memory of
      // millions of lines.
      if (bytes.size() > kMaxIniFileBytes) {
        loaded_ = false;
        break;
      }
      Parse(bytes);
      break;
    case ReadFileOutcome::kMissing:
      break;
    case ReadFileOutcome::kFailed:
      loaded_ = false;
      break;
  }
}

IniFile IniFile::FromBytes(std::string_view bytes, std::string path) {
  IniFile file;
  file.path_ = std::move(path);
  file.Parse(bytes);
  return file;
}

const std::string &IniFile::Path() const {
  return path_;
}

bool IniFile::Loaded() const {
  return loaded_;
}

void IniFile::Parse(std::string_view bytes) {
  lines_.clear();
  size_t start = 0;
  // A line ends at CR LF, LF, or a CR alone (as the Windows profile functions read it); the end
  // is kept so that a write reproduces every other line byte for byte.
  while (start < bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", start);
    const std::string_view text =
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string_view eol;
    if (end != std::string_view::npos) {
      eol = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? bytes.substr(end, 2)
                                                                                   : bytes.substr(end, 1);
    }
    lines_.push_back(ParseLine(std::string(text), std::string(eol), lines_.empty()));
    if (end == std::string_view::npos) break;
    start = end + eol.size();
  }
}

IniFile::Line IniFile::ParseLine(std::string text, std::string eol, bool first) {
  Line line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  std::string_view s = line.text;
  if (first && s.starts_with(kUtf8Bom)) s.remove_prefix(kUtf8Bom.size());
  s = Trim(s);
  if (s.empty() || s.front() == ';') return line;
  if (s.front() == '[') {
    const size_t close = FindLastChar(s, ']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::kSection;
      line.name = std::string(Trim(s.substr(1, close - 1)));
    }
    return line;
  }
  const size_t eq = s.find('=');
  if (eq == std::string_view::npos) return line;
  const std::string_view key = Trim(s.substr(0, eq));
  if (key.empty()) return line;
  line.kind = LineKind::kKey;
  line.name = std::string(key);
  return line;
}

size_t IniFile::FindSection(std::string_view section) const {
  section = Trim(section);
  if (section.empty()) return std::string::npos;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == LineKind::kSection && NamesEqual(lines_[i].name, section)) return i;
  return std::string::npos;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::kSection) ++i;
  return i;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
  key = Trim(key);
  if (key.empty()) return std::string::npos;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == LineKind::kKey && NamesEqual(lines_[i].name, key)) return i;
  return std::string::npos;
}

const IniFile::Line *IniFile::FindKeyLine(std::string_view section, std::string_view key) const {
  const size_t header = FindSection(section);
  if (header == std::string::npos) return nullptr;
  const size_t at = FindKey(header, key);
  return at == std::string::npos ? nullptr : &lines_[at];
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const Line *line = FindKeyLine(section, key);
  return std::string(line ? ValueOf(line->text, true) : def);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const Line *line = FindKeyLine(section, key);
  int value = 0;
  return line && ParseInteger(ValueOf(line->text, true), value) ? value : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return FindKeyLine(section, key) != nullptr;
}

bool IniFile::HasSection(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

void IniFile::Insert(size_t at, Line line) {
  // The line before the new one must end, or the two would run together.
  if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = kCrLf;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key)) return;
  if (FindLastChar(section, ']') != std::string_view::npos) return;
  // '=' ends a key; a leading '[' or ';' would make the line a section header or a comment.
  if (key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') return;
  value = value.substr(0, value.find_first_of("\r\n"));

  Line keyLine;
  keyLine.kind = LineKind::kKey;
  keyLine.name = std::string(key);
  keyLine.text = keyLine.name + "=" + std::string(value);
  keyLine.eol = kCrLf;

  // A name must read back as itself (a trailing GBK lead byte, for one, would swallow the ']' or
  // '=' after it).
  const Line parsedKey = ParseLine(keyLine.text, {}, false);
  if (parsedKey.kind != LineKind::kKey || parsedKey.name != keyLine.name) return;

  const size_t header = FindSection(section);
  if (header == std::string::npos) {
    Line headerLine = ParseLine("[" + std::string(section) + "]", std::string(kCrLf), false);
    if (headerLine.kind != LineKind::kSection || headerLine.name != section) return;
    Insert(lines_.size(), std::move(headerLine));
    Insert(lines_.size(), std::move(keyLine));
    return;
  }
  const size_t existing = FindKey(header, key);
  if (existing != std::string::npos) {
    Line &line = lines_[existing];
    if (ValueOf(line.text, false) == value) return;  // unchanged: keep the line as it is
    line.text = line.name + "=" + std::string(value);
    return;
  }
  size_t at = header + 1;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == LineKind::kKey) at = i + 1;
  Insert(at, std::move(keyLine));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::Serialize() const {
  std::string out;
  for (const Line &line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

bool IniFile::Save() const {
  if (!loaded_ || path_.empty()) return false;
  return WriteFileAtomically(path_, Serialize());
}

}  // namespace qm
