#pragma once
// A copy of the instrument's print layouts taken before a firmware update, which may clear them:
// kept in memory byte for byte (to compare and to download again) and as a batch layout file in the
// data folder ("QM-738 Layouts/<serial>-<yyyyMMdd-HHmmss>.BPF738"), which the user can import later
// with "批量导入" whatever happens to the program meanwhile.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "layouts/PrintLayout.h"

namespace qm {

class InstrumentLink;

inline constexpr char kLayoutBackupFolder[] = "QM-738 Layouts";

struct LayoutBackup {
  PrintLayoutBlock block;
  std::string path;  // the batch file written
};

// The file name of a backup: "<serial>-<yyyyMMdd-HHmmss>.BPF738" (serial in ten digits).
std::string LayoutBackupFileName(uint32_t serialNumber, const std::tm &localTime);

// Reads the layouts from the instrument and writes them to the backup folder under dataDir
// (created if needed). nullopt when the layouts cannot be read or the file cannot be written;
// errorUtf8 then says which, in the program's words.
std::optional<LayoutBackup> BackUpLayouts(InstrumentLink &link, const std::string &dataDir,
                                          uint32_t serialNumber, const std::tm &localTime,
                                          std::string &errorUtf8);

// True when the instrument's layouts differ from the backup in any byte (a block that cannot be
// read counts as different: the user is better asked once too often than never).
bool LayoutsDifferFromBackup(InstrumentLink &link, const LayoutBackup &backup);

}  // namespace qm
