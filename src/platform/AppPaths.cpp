#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

namespace qm {
namespace {
std::mutex overrideMutex;
std::string overrideDir;
}  // namespace

std::string AppPaths::ExecutableDir() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
}

std::string AppPaths::DataDir() {
  {
    std::lock_guard lock(overrideMutex);
    if (!overrideDir.empty()) return overrideDir;
  }
  const QString exeDir = QCoreApplication::applicationDirPath();
  if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable()) return exeDir.toStdString();
  QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) data = QDir::homePath() + "/.qm738";
  QDir().mkpath(data);
  return data.toStdString();
}

void AppPaths::OverrideDataDir(const std::string &dir) {
  std::lock_guard lock(overrideMutex);
  overrideDir = dir;
}

std::string AppPaths::DataFile(const std::string &name) { return DataDir() + "/" + name; }

}  // namespace qm
