#pragma once
// Where the program finds its files. Read-only assets lie beside the executable. Writable data
// (Options.ini, SN.TXT, the record folder) lies beside the executable when that folder is
// writable and not a system folder, as in a portable install, and otherwise in the user's
// application data folder:
// %APPDATA%\QM-738 on Windows, $XDG_DATA_HOME/QM-738 (~/.local/share/QM-738) elsewhere.
// Every path is UTF-8 text.
#include <string>

namespace qm {

class AppPaths {
 public:
  static std::string ExecutableDir();
  static std::string DataDir();
  // Tests point the data folder elsewhere; an empty text restores the rule above.
  static void OverrideDataDir(const std::string &dir);
  static std::string DataFile(const std::string &name);

  // The parts that differ between systems (AppPathsPosix.cpp, AppPathsWindows.cpp).
  // The user's own data folder for the program (not created); empty when unknown.
  static std::string UserDataDir();
  // True when a file can be created in the folder.
  static bool FolderWritable(const std::string &dir);
  // True for a folder that belongs to the system's packages (/usr/lib/qm738 on Linux): the
  // program was installed there, and its data never goes there, even when root may write.
  static bool SystemFolder(const std::string &dir);
};

}  // namespace qm
