/*
 * Saves the instrument's print layouts before they may be lost. BackUpLayouts reads the block,
 * creates the backup folder under the data folder, and writes the block there as a batch layout
 * file while keeping its bytes in memory. LayoutsDifferFromBackup reads the instrument again and
 * compares the bytes. Each failure returns nullopt with a message in errorUtf8.
 */
#include "layouts/LayoutBackup.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "layouts/LayoutExchange.h"
#include "layouts/LayoutFiles.h"
#include "platform/FileErrors.h"

namespace qm {

namespace {
// u8string gives char8_t text; copying it byte for byte gives the UTF-8 std::string that the
// messages and the file layer take.
std::string Utf8(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
}  // namespace

std::string LayoutBackupFileName(uint32_t serialNumber, const std::tm &t) {
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections. Serial 42 gives
  // "0000000042-…", and fields in range make 33 characters, well within the 64-byte buffer.
  std::snprintf(name, sizeof name, "%010u-%04d%02d%02d-%02d%02d%02d.BPF738", serialNumber, t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::optional<LayoutBackup> BackUpLayouts(InstrumentLink &link, const std::string &dataDir,
                                          uint32_t serialNumber, const std::tm &localTime,
                                          std::string &errorUtf8) {
  LayoutBackup backup;
  if (ReadPrintLayouts(link, backup.block) != LayoutReadResult::kOk) {
    errorUtf8 = "无法从仪器读取打印版式";
    return std::nullopt;
  }
  const std::filesystem::path folder =
      std::filesystem::u8path(dataDir) / std::filesystem::u8path(kLayoutBackupFolder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    errorUtf8 = "无法建立文件夹“" + Utf8(folder) + "”：" + FileErrorText(ec.value());
    return std::nullopt;
  }
  backup.path = Utf8(folder / LayoutBackupFileName(serialNumber, localTime));
  // Cleared so that only an error raised while exporting reaches the message.
  errno = 0;
  if (!ExportBatchLayoutFile(backup.path, backup.block)) {
    errorUtf8 = "无法写入文件“" + backup.path + "”：" + FileErrorText(errno);
    return std::nullopt;
  }
  return backup;
}

bool LayoutsDifferFromBackup(InstrumentLink &link, const LayoutBackup &backup) {
  PrintLayoutBlock now;
  if (ReadPrintLayouts(link, now) != LayoutReadResult::kOk) return true;
  return now.bytes != backup.block.bytes;
}

}  // namespace qm
