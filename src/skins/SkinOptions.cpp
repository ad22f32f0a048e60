/*
 * Reads and writes the remembered built-in skin index as one integer key of the options INI file.
 */
#include "skins/SkinOptions.h"

#include "platform/IniFile.h"
#include "skins/Skin.h"

namespace qm {

int LoadOptions(const std::string &path) {
  return IniFile(path).ReadInteger(kOptionsSection, kSkinIndexKey, kDefaultSkinIndex);
}

bool SaveOptions(const std::string &path, int skinIndex) {
  IniFile ini(path);
  // A file that did not load is never written.
  if (!ini.Loaded()) return false;
  ini.WriteInteger(kOptionsSection, kSkinIndexKey, skinIndex);
  return ini.Save();
}

}  // namespace qm
