#pragma once
// Shared by the skin tests: files in a temporary folder, a file dialog that answers from a script,
// and the application's look before and after a step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "platform/ui/FileDialogs.h"

namespace qmtest {

inline void WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ScriptedSkinDialogs : public qm::FileDialogs {
 public:
  QString OpenFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked.push_back(o);
    return answer;
  }
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked.push_back(o);
    return answer;
  }
  QString answer;
  std::vector<qm::FileDialogOptions> asked;
};

// What the whole application looks like: its palette and style sheet.
struct AppLook {
  QPalette palette = QApplication::palette();
  QString styleSheet = qApp->styleSheet();
};

// Equal in every role of every colour group.
inline bool SamePalette(const QPalette &a, const QPalette &b) {
  for (int g = 0; g < QPalette::NColorGroups; ++g) {
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
      const auto group = static_cast<QPalette::ColorGroup>(g);
      const auto role = static_cast<QPalette::ColorRole>(r);
      if (role == QPalette::NoRole) continue;
      if (a.color(group, role) != b.color(group, role)) return false;
    }
  }
  return true;
}

inline bool SameLook(const AppLook &a, const AppLook &b) {
  return SamePalette(a.palette, b.palette) && a.styleSheet == b.styleSheet;
}

}  // namespace qmtest
