/*
 * A dialog for choosing between the bench's own database and a shared PostgreSQL server. The
 * constructor fills the fields from the given LineSettings, UpdateEnabled matches the server
 * fields and the test button to the mode, and Settings reads the fields back over the initial
 * settings. TestConnection runs TryServer on testThread_ and gets the answer back on the window's
 * thread through a queued call to ShowTestResult. testing_ keeps at most one test running, and the
 * thread is joined before the next test or the window's end.
 */
#include "database/ui/TfmDatabaseSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "database/line/PgConnection.h"

namespace qm {
namespace {

// The sslmode choices, in combo order; a saved mode not in this list leaves the combo on its first
// entry, and Settings() then returns that entry.
const char *const kSslModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

QString Q(const std::string &utf8) {
  return QString::fromStdString(utf8);
}

// Connects, checks the schema and says what came out (UTF-8); runs off the window's thread.
std::pair<std::string, bool> TryServer(const db::PgSettings &settings) {
  std::string error;
  const std::unique_ptr<db::PgConnection> connection = db::PgConnection::Connect(settings, error);
  if (!connection) return {error, false};
  // Only kCurrent counts as success; any other schema state reports that the connection worked,
  // followed by the schema's message, with false.
  const db::SchemaState schema = connection->CheckSchema();
  if (schema.kind == db::SchemaState::kCurrent)
    return {"连接成功：" + settings.Describe() + "，数据库结构版本 " + std::to_string(schema.serverVersion),
            true};
  return {"已连接 " + settings.Describe() + "，但" + schema.message, false};
}

}  // namespace

TfmDatabaseSettings::TfmDatabaseSettings(QWidget *parent, const db::LineSettings &settings,
                                         const QString &hostName)
    : QDialog(parent), initial_(settings), hostName_(hostName) {
  setObjectName(QStringLiteral("fmDatabaseSettings"));
  setWindowTitle(QStringLiteral("数据库设置"));

  cbMode = new QComboBox(this);
  cbMode->setObjectName(QStringLiteral("cbMode"));
  cbMode->addItem(QStringLiteral("本机"));
  cbMode->addItem(QStringLiteral("生产线共享 PostgreSQL"));
  // Index 1 is line mode; Settings and UpdateEnabled test the same index, so the order of the two
  // items matters.
  cbMode->setCurrentIndex(settings.lineMode ? 1 : 0);
  edHost = new QLineEdit(Q(settings.server.host), this);
  edHost->setObjectName(QStringLiteral("edHost"));
  edHost->setPlaceholderText(QStringLiteral("服务器名称或地址"));
  edPort = new QSpinBox(this);
  edPort->setObjectName(QStringLiteral("edPort"));
  edPort->setRange(1, 65535);
  edPort->setValue(settings.server.port);
  edDatabase = new QLineEdit(Q(settings.server.database), this);
  edDatabase->setObjectName(QStringLiteral("edDatabase"));
  edUser = new QLineEdit(Q(settings.server.user), this);
  edUser->setObjectName(QStringLiteral("edUser"));
  cbSslMode = new QComboBox(this);
  cbSslMode->setObjectName(QStringLiteral("cbSslMode"));
  for (const char *mode : kSslModes) cbSslMode->addItem(QString::fromLatin1(mode));
  cbSslMode->setCurrentText(Q(settings.server.sslMode));
  // An empty saved bench shows the host name; Settings maps an unchanged host name back to empty.
  edBench = new QLineEdit(settings.bench.empty() ? hostName : Q(settings.bench), this);
  edBench->setObjectName(QStringLiteral("edBench"));

  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("模式："), cbMode);
  form->addRow(QStringLiteral("服务器："), edHost);
  form->addRow(QStringLiteral("端口："), edPort);
  form->addRow(QStringLiteral("数据库："), edDatabase);
  form->addRow(QStringLiteral("用户名："), edUser);
  form->addRow(QStringLiteral("加密方式 (sslmode)："), cbSslMode);
  form->addRow(QStringLiteral("读码台名称："), edBench);

  auto *passwordNote = new QLabel(
      QStringLiteral("密码不在本程序中输入或保存：由 PostgreSQL 的密码文件提供（Linux 为 ~/.pgpass，"
                     "Windows 为 %APPDATA%\\postgresql\\pgpass.conf），或由服务文件 pg_service.conf 提供。"),
      this);
  passwordNote->setObjectName(QStringLiteral("lbPasswordNote"));
  passwordNote->setWordWrap(true);

  btTest = new QPushButton(QStringLiteral("测试连接"), this);
  btTest->setObjectName(QStringLiteral("btTest"));
  connect(btTest, &QPushButton::clicked, this, &TfmDatabaseSettings::TestConnection);
  lbTestResult = new QLabel(this);
  lbTestResult->setObjectName(QStringLiteral("lbTestResult"));
  lbTestResult->setWordWrap(true);
  lbTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(passwordNote);
  layout->addWidget(btTest, 0, Qt::AlignLeft);
  layout->addWidget(lbTestResult);
  layout->addWidget(buttons);
  setMinimumWidth(460);

  // Only mode and host edits re-check the test button, since Configured() is asked after these;
  // edits to the other fields do not re-check it.
  connect(cbMode, &QComboBox::currentIndexChanged, this, &TfmDatabaseSettings::UpdateEnabled);
  connect(edHost, &QLineEdit::textChanged, this, &TfmDatabaseSettings::UpdateEnabled);
  UpdateEnabled();
}

TfmDatabaseSettings::~TfmDatabaseSettings() {
  // Results posted by the thread after this point are dropped with the window's events.
  if (testThread_.joinable()) testThread_.join();
}

db::LineSettings TfmDatabaseSettings::Settings() const {
  db::LineSettings settings = initial_;  // keeps the keys the window does not show
  settings.lineMode = cbMode->currentIndex() == 1;
  settings.server.host = edHost->text().trimmed().toStdString();
  settings.server.port = edPort->value();
  settings.server.database = edDatabase->text().trimmed().toStdString();
  settings.server.user = edUser->text().trimmed().toStdString();
  settings.server.sslMode = cbSslMode->currentText().toStdString();
  const QString bench = edBench->text().trimmed();
  // The host name is the default: left as it is, it follows the computer's name.
  settings.bench = bench == hostName_ ? std::string() : bench.toStdString();
  return settings;
}

void TfmDatabaseSettings::UpdateEnabled() {
  const bool line = cbMode->currentIndex() == 1;
  for (QWidget *field :
       {static_cast<QWidget *>(edHost), static_cast<QWidget *>(edPort), static_cast<QWidget *>(edDatabase),
        static_cast<QWidget *>(edUser), static_cast<QWidget *>(cbSslMode)})
    field->setEnabled(line);
  // Settings() builds the whole settings just to ask Configured(); the button needs line mode, no
  // test running and a configured server.
  btTest->setEnabled(line && !testing_ && Settings().server.Configured());
}

void TfmDatabaseSettings::TestConnection() {
  // Guards against a second click while a test runs, since testThread_ must not be reassigned
  // while joinable.
  if (testing_) return;
  const db::PgSettings server = Settings().server;
  if (!server.Configured()) {
    ShowTestResult(QStringLiteral("请先填写服务器"), false);
    return;
  }
  // testing_ is false only after ShowTestResult has run, and the thread ends right after posting
  // that call, so this join returns at once.
  if (testThread_.joinable()) testThread_.join();  // the previous test, finished
  testing_ = true;
  UpdateEnabled();
  lbTestResult->setText(QStringLiteral("正在连接 %1…").arg(Q(server.Describe())));
  // The server settings are copied into the thread, so it never reads the widgets; all widget work
  // comes back through the queued call.
  testThread_ = std::thread([this, server] {
    const auto [text, ok] = TryServer(server);
    QMetaObject::invokeMethod(
        this, [this, message = Q(text), ok] { ShowTestResult(message, ok); }, Qt::QueuedConnection);
  });
}

void TfmDatabaseSettings::ShowTestResult(const QString &text, bool ok) {
  // testing_ is cleared before UpdateEnabled, so the button can be enabled again.
  testing_ = false;
  lbTestResult->setText(text);
  lbTestResult->setProperty("ok", ok);
  UpdateEnabled();
}

}  // namespace qm
