#pragma once
// Where the program finds its files. Read-only assets lie beside the executable. Writable data
// (Options.ini, SN.TXT, the record folder) lies beside the executable when that folder is
// writable, as in a portable install, and otherwise in the user's application data folder.
#include <string>

namespace qm {

class AppPaths {
 public:
  static std::string ExecutableDir();
  static std::string DataDir();
  // Tests point the data folder elsewhere; an empty text restores the rule above.
  static void OverrideDataDir(const std::string &dir);
  static std::string DataFile(const std::string &name);
};

}  // namespace qm
