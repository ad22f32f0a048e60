#pragma once
// The running program's own file, for reading the container appended to it.
#include <filesystem>

namespace qm {

// A path that opens the running program's executable file: /proc/self/exe on Linux (which stays
// valid when the file is renamed), the module's file name on Windows. Empty when it cannot be
// found out.
std::filesystem::path RunningExecutablePath();

}  // namespace qm
