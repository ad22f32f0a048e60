#pragma once
// Skin files: a skin loaded from a file for the current run only.
//
// A plain skin file (".ini") is an INI file of this form, in GBK like the program's other INI
// files, or in UTF-8 when it starts with a UTF-8 byte-order mark:
//
//   ; comment lines start with ';'
//   [Skin]
//   Format=1                 required: marks the file as a skin of this program, format 1
//   Name=深海                optional: the skin's name; the file's base name when missing
//
//   [Palette]
//   Window=#1b2a33           Role=#rrggbb (or #rgb): the colour of a palette role
//   WindowText=#e0e8ec
//   Disabled.Text=#7a8a93    Disabled.Role=#rrggbb: the colour of a role in disabled controls
//
//   [StyleSheet]
//   QPushButton { border: 1px solid #3d5866; }
//   ...
//
// - [Skin] with Format=1 must come before [StyleSheet]; anything else (no such key, another
//   value) is not a skin file of this program, and a higher Format number is a newer format this
//   program cannot read.
// - Palette roles are named as in kPaletteRoleNames (Window, WindowText, Base, AlternateBase,
//   Text, PlaceholderText, Button, ButtonText, BrightText, Light, Midlight, Mid, Dark, Shadow,
//   Highlight, HighlightedText, Link, LinkVisited, ToolTipBase, ToolTipText), letter case
//   ignored; other keys are ignored. Every colour present must be '#' and 6 (or 3) hexadecimal
//   digits. Roles left out follow from Button and Window the way Qt derives a whole palette from
//   those two (both default to #f0f0f0). A role given applies to active and inactive windows and,
//   except for the text roles, to disabled controls; the disabled form of WindowText, Text,
//   ButtonText and PlaceholderText is half-way between the colour and its background (Window,
//   Base, Button, Base) unless Disabled.Role gives it.
// - The style sheet is every line after the line "[StyleSheet]" (letter case ignored) to the end
//   of the file, taken as it stands: Qt style sheet text never has to be quoted or escaped. A
//   file without that line has an empty style sheet (a palette-only skin).
// - The whole text must be text: no control characters other than tab and line ends, and no
//   bytes that are not GBK (or UTF-8, after a byte-order mark).
//
// A compressed skin file (".skn") is the same text in the LZHUF stored form (10 free bytes, the
// size, the bit stream; see resources/Lzhuf.h). Files this program writes put "QM738SKN" and the
// CRC-16 (ISO 3309) of the text, little-endian, in the 10 free bytes, and a file that carries
// that mark must match its check. Files made by a plain LZHUF encoder (10 zero bytes) are read
// without a check; their text is still checked as above.
//
// Plain files, compressed files and the decompressed text are each at most kMaxSkinFileBytes.
#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skins/Skin.h"

namespace qm {

inline constexpr int kSkinFormat = 1;
inline constexpr size_t kMaxSkinFileBytes = 256 * 1024;
inline constexpr char kSknMark[] = "QM738SKN";  // 8 bytes, then the CRC-16 of the text

// The file dialog's title and filter for skin files.
inline constexpr char kSkinFileDialogTitle[] = "Open skin";
inline constexpr char kSkinFileFilter[] = "Compressed skin (*.skn)|*.skn|UnCompressed skin (*.ini)|*.ini";

enum class SkinFileKind { kPlain, kCompressed, kOther };
// By the extension, letter case ignored: ".ini" plain, ".skn" compressed.
SkinFileKind SkinFileKindOf(const QString &path);

// Parses the text of a plain skin file. On failure returns false, leaves `skin` untouched and sets
// `reasonUtf8` to what is wrong, for the user. `fallbackName` names a skin that has no Name.
bool ParseSkinText(std::string_view bytes, const QString &fallbackName, Skin &skin, std::string &reasonUtf8);

// Decompresses and parses the bytes of a compressed skin file, likewise.
bool ParseCompressedSkin(std::span<const uint8_t> stored, const QString &fallbackName, Skin &skin,
                         std::string &reasonUtf8);

// Reads the file and parses it by its kind; another extension is refused. On failure returns
// false, leaves `skin` untouched and sets `reasonUtf8`.
bool LoadSkinFile(const QString &path, Skin &skin, std::string &reasonUtf8);

// The plain skin file of a skin (GBK, CR LF line ends): the name, every palette role of the
// active and the disabled group, the style sheet. Parsing it gives the skin back; characters
// GBK cannot hold become '?'.
std::string SkinFileText(const Skin &skin);

// The compressed skin file of a skin, with the mark and check in its free bytes.
std::vector<uint8_t> CompressedSkinFile(const Skin &skin);

}  // namespace qm
