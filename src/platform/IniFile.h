#pragma once
// INI files read and written by the rules of the Windows profile functions, on GBK bytes:
// - section and key names compare case-insensitively (ASCII letters; the trail byte of a GBK
//   double-byte character is never folded, so two different characters never compare equal);
// - names and values are trimmed of blanks (space, tab); a value enclosed in a matching pair of
//   single or double quotes is read without them;
// - the first section of a name counts, and within it the first key of a name;
// - lines starting with ';' are comments; lines that are neither a section header nor key=value
//   are kept but never match;
// - a write replaces the value of an existing key in place and keeps every other line byte for
//   byte; a new key goes after the last key line of its section, in write order; a new section is
//   appended at the end of the file. New lines end in CR LF; existing lines keep their own ends.
// Nothing reaches the disk before Save().
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class IniFile {
 public:
  // Reads the file if present; a missing file is empty.
  explicit IniFile(std::string path);
  // Parses bytes as if they had been read from `path` (nothing is read from the disk).
  static IniFile FromBytes(std::string_view bytes, std::string path = {});

  const std::string &Path() const;
  // False when the file existed but could not be read, or is larger than 16 MiB (no settings file
  // is). Such a file is treated as empty and Save() refuses to overwrite it.
  bool Loaded() const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // def when missing or not an integer (decimal with an optional sign; hexadecimal with a 0x or
  // $ prefix; values outside the 32-bit range are not integers, hexadecimal ones up to 0xFFFFFFFF
  // wrap to negative numbers).
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // True for an integer other than 0; def when not an integer.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

  // An empty name, a section name containing ']' or a line break, and a key name containing '='
  // or a line break cannot be stored in an INI file: such writes are ignored. A value is cut at
  // its first line break, so that it cannot add lines to the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  // The file as it would be written by Save().
  std::string Serialize() const;
  // Writes a temporary file beside the target and renames it over it; false on failure.
  bool Save() const;

 private:
  enum class LineKind { kOther, kSection, kKey };
  struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n" or "" (last line without an end)
    LineKind kind = LineKind::kOther;
    std::string name;  // section or key name, trimmed
  };

  IniFile() = default;
  void Parse(std::string_view bytes);
  static Line ParseLine(std::string text, std::string eol, bool first);
  // Index of the first header line of the section, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section that starts at header line `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, std::string_view key) const;
  const Line *FindKeyLine(std::string_view section, std::string_view key) const;
  void Insert(size_t at, Line line);

  std::string path_;
  bool loaded_ = true;
  std::vector<Line> lines_;
};

}  // namespace qm
