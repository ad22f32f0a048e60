/*
 * Shows Qt file dialogs for opening and saving, both through RunDialog, and keeps one process-wide
 * provider behind Instance() that Replace can swap. Windows-style filters are rewritten into Qt
 * name filters, and the default suffix is appended when the chosen name has none.
 */
#include "platform/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace qm {

namespace {

// A function-local static shared by Instance and Replace; it is null until Replace installs
// something, which makes Instance return the default provider.
FileDialogs *&Current() {
  static FileDialogs *current = nullptr;
  return current;
}

QString RunDialog(QWidget *parent, const FileDialogOptions &o, bool save) {
  QFileDialog dialog(parent, o.title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Also the open dialog takes a name that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString filter = QtFilterFromWindows(o.filter);
  if (!filter.isEmpty()) dialog.setNameFilters(filter.split(QStringLiteral(";;")));
  QString suffix = o.defaultSuffix;
  if (suffix.startsWith(u'.')) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  // Overwrite confirmation is asked only by a save dialog whose options request it; an open dialog
  // never asks.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && o.confirmOverwrite));
  if (!o.fileName.isEmpty()) dialog.selectFile(o.fileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return {};
  QString path = files.first();
  // Qt's own dialog adds the suffix itself; a native one may not.
  const QFileInfo info(path);
  // Example: with suffix "csv", "/tmp/report" becomes "/tmp/report.csv", while "report.txt"
  // already holds a dot and is returned unchanged.
  if (!suffix.isEmpty() && !info.fileName().contains(u'.') && !info.isDir()) path += u'.' + suffix;
  return path;
}

}  // namespace

QString FileDialogs::OpenFileName(QWidget *parent, const FileDialogOptions &o) {
  return RunDialog(parent, o, false);
}

QString FileDialogs::SaveFileName(QWidget *parent, const FileDialogOptions &o) {
  return RunDialog(parent, o, true);
}

FileDialogs &FileDialogs::Instance() {
  static FileDialogs defaultDialogs;
  FileDialogs *current = Current();
  return current ? *current : defaultDialogs;
}

void FileDialogs::Replace(FileDialogs *dialogs) {
  Current() = dialogs;
}

QString QtFilterFromWindows(const QString &filter) {
  const QStringList parts = filter.split(u'|');
  QStringList out;
  // Parts are read in pairs, a description and then its patterns; an odd last part without
  // patterns is dropped, and so is a pair whose patterns are all blank.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QStringList patterns;
    for (const QString &p : parts[i + 1].split(u';')) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    const QString joined = patterns.join(u' ');
    // Qt takes the patterns from the parentheses at the end of the description.
    const qsizetype open = description.lastIndexOf(u'(');
    // Example: "All Files(*.*)" with "*.*" gives "All Files(*)"; "Pictures" with "*.png;*.jpg"
    // gives "Pictures (*.png *.jpg)"; an empty description leaves only the patterns.
    if (description.isEmpty())
      out << joined;
    else if (description.endsWith(u')') && open >= 0)
      out << description.left(open) + u'(' + joined + u')';
    else
      out << description + QStringLiteral(" (") + joined + u')';
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace qm
