#pragma once
// The one provider of open and save file dialogs. Tests install a fake with Replace() that answers
// without showing anything.
#include <QString>

class QWidget;

namespace qm {

struct FileDialogOptions {
  QString title;
  QString filter;                // Windows form: "Text(*.TXT)|*.TXT|All Files(*.*)|*.*"
  QString defaultSuffix;         // with or without the leading dot; added when the user typed none
  bool confirmOverwrite = true;  // save dialog: ask before replacing an existing file
  QString fileName = {};         // the name the dialog proposes (empty: none)
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file's path, or an empty text when the user cancelled. The open dialog accepts
  // the name of a file that does not exist, as the Windows one does by default.
  virtual QString OpenFileName(QWidget *parent, const FileDialogOptions &o);
  virtual QString SaveFileName(QWidget *parent, const FileDialogOptions &o);

  static FileDialogs &Instance();
  // Installs a replacement (not owned; it must outlive its use); nullptr restores the default.
  static void Replace(FileDialogs *dialogs);
};

// Converts a Windows dialog filter ("description|patterns|description|patterns", patterns
// separated by ';') to Qt's form ("description (patterns);;..."). "*.*" becomes "*", which matches
// every file as it does on Windows.
QString QtFilterFromWindows(const QString &filter);

}  // namespace qm
