// The database settings window and line mode in the window: the settings' round trip through
// Options.ini (never a password), the connection test off the window's thread, the status panel
// following the background sender, and (with the private PostgreSQL cluster of scripts/test.sh) a
// read reaching the server and the server's seen-before answer shown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/LineMode.h"
#include "app/ReadsDatabaseSetup.h"
#include "database/ReadsDatabase.h"
#include "database/line/LineSettings.h"
#include "database/line/ReadsSender.h"
#include "database/ui/TfmDatabaseSettings.h"

namespace qm {
namespace {

constexpr int kWaitMs = 20'000;  // an upper bound for the background threads, not a speed check

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A TCP port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

db::LineSettings Unreachable() {
  db::LineSettings settings;
  settings.lineMode = true;
  settings.server.host = "127.0.0.1";
  settings.server.port = ClosedPort();
  settings.server.user = "bench";
  settings.server.sslMode = "disable";
  settings.server.connectTimeoutSeconds = 2;
  return settings;
}

db::StoredRead Read(const std::string &asn, const std::string &idSn, const std::string &bench,
                    int64_t utcMs) {
  db::StoredRead read;
  read.id = db::NewReadId();
  read.utcMs = utcMs;
  read.utcOffsetMinutes = 480;
  read.bench = bench;
  read.asn = asn;
  read.idSn = idSn;
  read.verdictCode = db::kVerdictOriginal;
  read.verdictText = "原装C48";
  return read;
}

TEST(DatabaseSettingsWindow, SettingsRoundTripThroughOptionsWithoutAnySecret) {
  QTemporaryDir dir;
  const std::string options = dir.filePath(QStringLiteral("Options.ini")).toStdString();
  std::ofstream(options) << "[Skin]\r\nIndex=2\r\n";

  TfmDatabaseSettings dialog(nullptr, db::LoadLineSettings(options), QStringLiteral("PC-7"));
  // The password never passes through the window: no field for it, and the window says where it is.
  for (const QLineEdit *edit : dialog.findChildren<QLineEdit *>())
    EXPECT_NE(edit->echoMode(), QLineEdit::Password) << edit->objectName().toStdString();
  EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("lbPasswordNote"))
                  ->text()
                  .contains(QStringLiteral("pgpass")));
  // No bench name yet: the computer's name, and left so it stays the default.
  EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("edBench"))->text(), QStringLiteral("PC-7"));
  EXPECT_EQ(dialog.Settings().bench, "");
  EXPECT_FALSE(dialog.findChild<QLineEdit *>(QStringLiteral("edHost"))->isEnabled());  // local mode

  dialog.findChild<QComboBox *>(QStringLiteral("cbMode"))->setCurrentIndex(1);
  dialog.findChild<QLineEdit *>(QStringLiteral("edHost"))->setText(QStringLiteral(" db.line.local "));
  dialog.findChild<QSpinBox *>(QStringLiteral("edPort"))->setValue(6543);
  dialog.findChild<QLineEdit *>(QStringLiteral("edDatabase"))->setText(QStringLiteral("qm738_line2"));
  dialog.findChild<QLineEdit *>(QStringLiteral("edUser"))->setText(QStringLiteral("bench7"));
  dialog.findChild<QComboBox *>(QStringLiteral("cbSslMode"))->setCurrentText(QStringLiteral("verify-full"));
  dialog.findChild<QLineEdit *>(QStringLiteral("edBench"))->setText(QStringLiteral("三号工位"));
  const db::LineSettings chosen = dialog.Settings();
  EXPECT_TRUE(chosen.lineMode);
  EXPECT_EQ(chosen.server.host, "db.line.local");
  ASSERT_TRUE(db::SaveLineSettings(options, chosen));

  EXPECT_EQ(db::LoadLineSettings(options), chosen);
  // The bench name where the read path takes it from.
  EXPECT_EQ(BenchName(options), "三号工位");
  const std::string file = ReadFile(options);
  EXPECT_NE(file.find("[Skin]\r\nIndex=2"), std::string::npos) << file;
  for (const char *secret : {"pass", "Pass", "PASS", "pwd"})
    EXPECT_EQ(file.find(secret), std::string::npos) << file;

  // Opened again, the window shows what was saved.
  TfmDatabaseSettings again(nullptr, db::LoadLineSettings(options), QStringLiteral("PC-7"));
  EXPECT_EQ(again.Settings(), chosen);
}

TEST(DatabaseSettingsWindow, ConnectionTestRunsOffTheWindowThreadAndSaysWhy) {
  TfmDatabaseSettings dialog(nullptr, Unreachable(), QStringLiteral("PC-7"));
  auto *button = dialog.findChild<QPushButton *>(QStringLiteral("btTest"));
  auto *result = dialog.findChild<QLabel *>(QStringLiteral("lbTestResult"));
  ASSERT_TRUE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  // The click returned before any answer: the window goes on while the thread tries.
  EXPECT_TRUE(dialog.Testing());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(result->text().startsWith(QStringLiteral("正在连接")));
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.Testing(), kWaitMs);
  EXPECT_TRUE(result->text().startsWith(QStringLiteral("数据库无法连接："))) << result->text().toStdString();
  EXPECT_TRUE(button->isEnabled());
}

TEST(LineModeWindow, SharedAnswerShownOnlyWhenItAddsToTheBenchsOwn) {
  auto seen = [](int64_t count, bool anotherDay, bool anotherBench, bool differentChip) {
    db::SeenBefore s;
    s.count = count;
    s.onAnotherDay = anotherDay;
    s.onAnotherBench = anotherBench;
    s.differentChip = differentChip;
    return s;
  };
  struct Case {
    const char *name;
    std::optional<db::SeenBefore> local;
    db::SeenBefore shared;
    bool shown;
  } cases[] = {
      {"server has nothing notable", std::nullopt, seen(1, false, false, false), false},
      {"bench's own look-up failed", std::nullopt, seen(2, true, false, false), true},
      {"bench knew nothing", seen(0, false, false, false), seen(3, false, true, false), true},
      {"same as the bench's", seen(2, true, false, false), seen(2, true, false, false), false},
      {"more reads on other benches", seen(2, true, false, false), seen(5, true, true, false), true},
      {"another chip elsewhere", seen(2, true, true, false), seen(2, true, true, true), true},
      {"bench already flagged the chip", seen(4, true, true, true), seen(4, true, true, true), false},
  };
  for (const Case &c : cases) EXPECT_EQ(LineMode::AddsToLocal(c.local, c.shared), c.shown) << c.name;
}

struct LineModeInWindow : ::testing::Test {
  void SetUp() override {
    path = db::ReadsDatabase::DefaultPath(dir.path().toStdString());
    std::string error;
    local = db::ReadsDatabase::Open(path, error);
    ASSERT_TRUE(local) << error;
  }
  std::unique_ptr<LineMode> Make() {
    return std::make_unique<LineMode>(
        &statusBar, local.get(), path, [this](db::ReadArchive *archive) { installed = archive; },
        [this](const QString &text, bool) { notes << text; });
  }
  QTemporaryDir dir;
  std::string path;
  std::unique_ptr<db::ReadsDatabase> local;
  QStatusBar statusBar;
  db::ReadArchive *installed = nullptr;
  QStringList notes;
};

TEST_F(LineModeInWindow, StatusPanelFollowsTheSenderWhileTheServerIsUnreachable) {
  auto line = Make();
  line->Apply(Unreachable());
  ASSERT_TRUE(line->Running());
  EXPECT_EQ(installed, line.get());
  QLabel *panel = line->StatusPanel();
  EXPECT_FALSE(panel->isHidden());
  QTRY_VERIFY_WITH_TIMEOUT(panel->text().startsWith(QStringLiteral("数据库无法连接：")), kWaitMs);

  // A read is stored locally at once whatever the server does, and waits to be sent.
  const db::ArchiveOutcome outcome = line->Archive(Read("ASN-1", "11 22 ", "B1", 1'714'000'000'000));
  EXPECT_TRUE(outcome.stored) << outcome.error;
  EXPECT_EQ(local->Count().value_or(-1), 1);
  QTRY_VERIFY_WITH_TIMEOUT(panel->text().contains(QStringLiteral("待上传 1 条")), kWaitMs);
  EXPECT_TRUE(notes.isEmpty()) << notes.join('\n').toStdString();

  // Back to the bench's own database: the sender stops, the panel goes.
  db::LineSettings localOnly = Unreachable();
  localOnly.lineMode = false;
  line->Apply(localOnly);
  EXPECT_FALSE(line->Running());
  EXPECT_EQ(installed, nullptr);
  EXPECT_TRUE(panel->isHidden());

  line->Apply(Unreachable());
  line.reset();  // joins the sender's thread; nothing posted later may reach a freed object
  EXPECT_EQ(installed, nullptr);
  QCoreApplication::processEvents();
}

// With the private cluster of scripts/test.sh (scripts/postgres.sh).
const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

int Psql(const std::string &connection, const std::string &args) {
  return std::system(
      ("psql -X -q -v ON_ERROR_STOP=1 " + args + " '" + connection + "' >/dev/null 2>&1").c_str());
}

TEST_F(LineModeInWindow, ReadReachesTheSharedServerAndItsSeenBeforeIsShown) {
  if (!Env("QM_PG_ADMIN"))
    GTEST_SKIP() << "no PostgreSQL cluster (QM_PG_* unset): run through scripts/test.sh";
  const std::string admin = Env("QM_PG_ADMIN");
  const std::string name = "qm738_win" + std::to_string(::getpid());
  ASSERT_TRUE(Env("QM_SOURCE_DIR"));
  ASSERT_EQ(Psql(admin, "-f " + std::string(Env("QM_SOURCE_DIR")) + "/data/sql/roles.sql"), 0);
  ASSERT_EQ(Psql(admin, "-c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)'"), 0);
  ASSERT_EQ(Psql(admin, "-c 'CREATE DATABASE " + name + " OWNER qm738_owner'"), 0);

  db::LineSettings settings;
  settings.lineMode = true;
  settings.bench = "B1";
  settings.server.host = Env("QM_PG_HOST");
  settings.server.port = std::atoi(Env("QM_PG_PORT"));
  settings.server.database = name;
  settings.server.user = Env("QM_PG_ADMIN_USER");
  settings.server.passFile = Env("QM_PG_PASSFILE");
  settings.server.sslMode = "verify-full";
  settings.server.sslRootCert = Env("QM_PG_CAFILE");
  {
    std::string error;
    auto server = db::PgConnection::Connect(settings.server, error);
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(server->Migrate()) << server->LastError();
    // The same serial number read a week earlier on another bench, with another chip.
    const db::StoredRead earlier = Read("ASN-7", "AA BB ", "B2", 1'713'400'000'000);
    ASSERT_TRUE(server->InsertBatch(std::span(&earlier, 1)));
  }

  auto line = Make();
  line->SetLookUpTimeoutMs(kWaitMs);
  line->Apply(settings);
  const db::StoredRead read = Read("ASN-7", "CC DD ", "B1", 1'714'000'000'000);
  ASSERT_TRUE(line->Archive(read).stored);
  QTRY_COMPARE_WITH_TIMEOUT(line->StatusPanel()->text(), QStringLiteral("数据库：已同步"), kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 2, kWaitMs);
  EXPECT_TRUE(notes[0].startsWith(QStringLiteral("生产线：该序列号曾于 ")) &&
              notes[0].contains(QStringLiteral(" 在 B2 读过，共 1 次")))
      << notes[0].toStdString();
  EXPECT_EQ(notes[1], QStringLiteral("生产线：序列号相同但芯片不同，疑似仿冒"));
  line.reset();

  std::string error;
  auto server = db::PgConnection::Connect(settings.server, error);
  ASSERT_TRUE(server) << error;
  PGresult *result =
      PQexec(server->Handle(), ("SELECT count(*) FROM qm738.reads WHERE id = '" + read.id + "'").c_str());
  EXPECT_EQ(std::string(PQgetvalue(result, 0, 0)), "1");
  PQclear(result);
  server.reset();
  Psql(admin, "-c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)'");
}

}  // namespace
}  // namespace qm
