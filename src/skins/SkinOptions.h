#pragma once
// The remembered skin in the options file: section "Options", key "SkinIndex", the index of the
// built-in skin to use. The start-up reads it before any window exists; the main window writes it
// back when it is destroyed, so a skin chosen during a run is remembered only if the run ends
// normally. Other keys and sections of the file (the print dialog's "Print", for one) are left
// exactly as they are.
#include <string>

namespace qm {

inline constexpr char kOptionsSection[] = "Options";
inline constexpr char kSkinIndexKey[] = "SkinIndex";

// The integer of "SkinIndex" in section "Options" of the INI file at `path`; the default skin
// (20) when the file is missing or unreadable, or the key is missing or not an integer. Any
// integer is returned as it is: one that names no built-in skin keeps the designed look.
int LoadOptions(const std::string &path);

// Writes `skinIndex` as "SkinIndex" in section "Options", creating the file and the section when
// missing. False when the file could not be written, or exists but could not be read (it is then
// left alone rather than replaced by a file holding only this key).
bool SaveOptions(const std::string &path, int skinIndex);

}  // namespace qm
