#pragma once
// "数据库设置": whether the bench also uses a line's shared PostgreSQL server, where it is, and the
// bench's name. "测试连接" tries the server on a thread of its own and says the result; the window
// stays usable meanwhile. There is no password field: libpq takes the password from PostgreSQL's
// password file (~/.pgpass, %APPDATA%\postgresql\pgpass.conf) or a service file.
#include <QDialog>
#include <thread>

#include "database/line/LineSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qm {

class TfmDatabaseSettings : public QDialog {
  Q_OBJECT

 public:
  // `hostName`: the bench name shown when the settings have none.
  TfmDatabaseSettings(QWidget *parent, const db::LineSettings &settings, const QString &hostName);
  ~TfmDatabaseSettings() override;  // waits for a connection test under way

  // The settings as the fields show them.
  db::LineSettings Settings() const;
  // "测试连接": the result arrives later in the result label.
  void TestConnection();
  bool Testing() const { return testing_; }

 private:
  void UpdateEnabled();
  void ShowTestResult(const QString &text, bool ok);

  db::LineSettings initial_;
  QString hostName_;
  QComboBox *cbMode = nullptr;
  QLineEdit *edHost = nullptr;
  QSpinBox *edPort = nullptr;
  QLineEdit *edDatabase = nullptr;
  QLineEdit *edUser = nullptr;
  QComboBox *cbSslMode = nullptr;
  QLineEdit *edBench = nullptr;
  QPushButton *btTest = nullptr;
  QLabel *lbTestResult = nullptr;
  bool testing_ = false;
  std::thread testThread_;
};

}  // namespace qm
