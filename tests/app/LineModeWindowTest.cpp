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

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
#include "app/TfmMain.h"
#include "database/ReadsDatabase.h"
#include "database/line/LineSettings.h"
#include "database/line/ReadsSender.h"
#include "database/ui/TfmDatabaseSettings.h"
#include "instrument/VirtualInstrument.h"
#include "platform/Gbk.h"
#include "platform/VirtualHidBackend.h"

namespace qm {
namespace {

constexpr int kWaitMs = 20'000;  // an upper bound for the background threads, not a speed check

// Waits (processing the window's events) until `done`; false when it never came.
template <typename F>
bool Eventually(F done) {
  return QTest::qWaitFor(done, kWaitMs);
}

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
  ASSERT_TRUE(Eventually([&] { return !dialog.Testing(); }));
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
        [this](const QString &text, bool) { notes << text; },
        [this](const std::string &readId, const db::SeenBefore &seen) { marks.emplace_back(readId, seen); });
  }
  QTemporaryDir dir;
  std::string path;
  std::unique_ptr<db::ReadsDatabase> local;
  QStatusBar statusBar;
  db::ReadArchive *installed = nullptr;
  QStringList notes;
  std::vector<std::pair<std::string, db::SeenBefore>> marks;
};

TEST_F(LineModeInWindow, StatusPanelFollowsTheSenderWhileTheServerIsUnreachable) {
  auto line = Make();
  line->Apply(Unreachable());
  ASSERT_TRUE(line->Running());
  EXPECT_EQ(installed, line.get());
  QLabel *panel = line->StatusPanel();
  EXPECT_FALSE(panel->isHidden());
  ASSERT_TRUE(Eventually([&] { return panel->text().startsWith(QStringLiteral("数据库无法连接：")); }));

  // A read is stored locally at once whatever the server does, and waits to be sent.
  const db::ArchiveOutcome outcome = line->Archive(Read("ASN-1", "11 22 ", "B1", 1'714'000'000'000));
  EXPECT_TRUE(outcome.stored) << outcome.error;
  EXPECT_EQ(local->Count().value_or(-1), 1);
  ASSERT_TRUE(Eventually([&] { return panel->text().contains(QStringLiteral("待上传 1 条")); }));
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

// A fresh database `name` on the cluster at the current schema, reached as its superuser.
void MakeServerDatabase(const std::string &name, db::LineSettings &settings) {
  const std::string admin = Env("QM_PG_ADMIN");
  ASSERT_EQ(Psql(admin, "-f " + std::string(QM_SOURCE_DIR) + "/data/sql/roles.sql"), 0);
  ASSERT_EQ(Psql(admin, "-c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)'"), 0);
  ASSERT_EQ(Psql(admin, "-c 'CREATE DATABASE " + name + " OWNER qm738_owner'"), 0);
  settings.lineMode = true;
  settings.server.host = Env("QM_PG_HOST");
  settings.server.port = std::atoi(Env("QM_PG_PORT"));
  settings.server.database = name;
  settings.server.user = Env("QM_PG_ADMIN_USER");
  settings.server.passFile = Env("QM_PG_PASSFILE");
  settings.server.sslMode = "verify-full";
  settings.server.sslRootCert = Env("QM_PG_CAFILE");
  std::string error;
  auto server = db::PgConnection::Connect(settings.server, error);
  ASSERT_TRUE(server) << error;
  ASSERT_TRUE(server->Migrate()) << server->LastError();
}

void InsertOnServer(const db::LineSettings &settings, const db::StoredRead &read) {
  std::string error;
  auto server = db::PgConnection::Connect(settings.server, error);
  ASSERT_TRUE(server) << error;
  ASSERT_TRUE(server->InsertBatch(std::span(&read, 1))) << server->LastError();
}

// The main window on the virtual instrument with the bench's reads database and line mode, started
// as the program starts them, over a data folder whose Options.ini names the line's server.
struct LineBench {
  VirtualHidBackend backend;
  instrument::VirtualInstrument device{backend};
  std::unique_ptr<TfmMain> window;
  std::unique_ptr<LineMode> line;  // stopped before the window goes

  void Start(const std::string &dataDir, const std::string &name) {
    device.Plug();
    MainWindowOptions windowOptions = DefaultMainWindowOptions();
    windowOptions.dataDir = dataDir;
    windowOptions.occupancyMutexName = "QM738-line-" + name + "-" + std::to_string(::getpid());
    windowOptions.infoMaskConstant = instrument::kDefaultInfoMaskConstant;
    windowOptions.devicePollMs = 50;
    windowOptions.identifyIntervalMs = 100;
    windowOptions.autoFirmwareCheck = false;
    window = std::make_unique<TfmMain>(backend, windowOptions);
    const std::string options = dataDir + "/Options.ini";
    OpenedReadsDatabase opened = OpenBenchReadsDatabase(dataDir);
    ASSERT_TRUE(opened.database) << opened.error;
    window->UseReadsDatabase(std::move(opened.database), BenchName(options), "");
    line = ConnectLineMode(*window, options, dataDir);
    ASSERT_TRUE(line && line->Running());
  }
  ~LineBench() {
    line.reset();
    window.reset();
  }
};

TEST_F(LineModeInWindow, ReadReachesTheSharedServerAndItsSeenBeforeIsShown) {
  if (!Env("QM_PG_ADMIN"))
    GTEST_SKIP() << "no PostgreSQL cluster (QM_PG_* unset): run through scripts/test.sh";
  const std::string name = "qm738_win" + std::to_string(::getpid());
  db::LineSettings settings;
  settings.bench = "B1";
  ASSERT_NO_FATAL_FAILURE(MakeServerDatabase(name, settings));
  // The same serial number read a week earlier on another bench, with another chip.
  ASSERT_NO_FATAL_FAILURE(InsertOnServer(settings, Read("ASN-7", "AA BB ", "B2", 1'713'400'000'000)));

  auto line = Make();
  line->SetLookUpTimeoutMs(kWaitMs);
  line->Apply(settings);
  const db::StoredRead read = Read("ASN-7", "CC DD ", "B1", 1'714'000'000'000);
  ASSERT_TRUE(line->Archive(read).stored);
  ASSERT_TRUE(Eventually([&] { return line->StatusPanel()->text() == QStringLiteral("数据库：已同步"); }))
      << line->StatusPanel()->text().toStdString();
  ASSERT_TRUE(Eventually([&] { return notes.size() == 2; })) << notes.join('\n').toStdString();
  EXPECT_TRUE(notes[0].startsWith(QStringLiteral("生产线：该序列号曾于 ")) &&
              notes[0].contains(QStringLiteral(" 在 B2 读过，共 1 次")))
      << notes[0].toStdString();
  EXPECT_EQ(notes[1], QStringLiteral("生产线：序列号相同但芯片不同，疑似仿冒"));
  // The same answer marks the read's row in today's reads.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].first, read.id);
  EXPECT_TRUE(marks[0].second.differentChip);

  // An answer that comes after a later read still marks its own read's row, but stays out of the
  // status bar.
  const db::StoredRead second = Read("ASN-8", "EE FF ", "B1", 1'714'000'060'000);
  ASSERT_NO_FATAL_FAILURE(InsertOnServer(settings, Read("ASN-8", "EE FF ", "B3", 1'713'000'000'000)));
  ASSERT_TRUE(line->Archive(second).stored);
  ASSERT_TRUE(line->Archive(Read("ASN-9", "EE FF ", "B1", 1'714'000'070'000)).stored);
  ASSERT_TRUE(Eventually([&] { return marks.size() == 2; }));
  EXPECT_EQ(marks[1].first, second.id);
  EXPECT_EQ(notes.size(), 2) << notes.join('\n').toStdString();
  line.reset();

  std::string error;
  auto server = db::PgConnection::Connect(settings.server, error);
  ASSERT_TRUE(server) << error;
  PGresult *result =
      PQexec(server->Handle(), ("SELECT count(*) FROM qm738.reads WHERE id = '" + read.id + "'").c_str());
  EXPECT_EQ(std::string(PQgetvalue(result, 0, 0)), "1");
  PQclear(result);
  server.reset();
  Psql(Env("QM_PG_ADMIN"), "-c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)'");
}

// The whole window in line mode: the server knows the accessory's serial number from another
// bench with another chip; its answer, arriving after the read was shown, marks the read's row in
// today's reads as the bench's own look-up would.
TEST(LineModeMainWindow, SharedAnswerMarksTheReadsRowInTodaysReads) {
  if (!Env("QM_PG_ADMIN"))
    GTEST_SKIP() << "no PostgreSQL cluster (QM_PG_* unset): run through scripts/test.sh";
  const std::string name = "qm738_row" + std::to_string(::getpid());
  db::LineSettings settings;
  settings.bench = "B1";
  ASSERT_NO_FATAL_FAILURE(MakeServerDatabase(name, settings));
  QTemporaryDir dir;
  const std::string dataDir = dir.path().toStdString();
  const std::string options = dataDir + "/Options.ini";
  ASSERT_TRUE(db::SaveLineSettings(options, settings));
  ::setenv("PGPASSFILE", Env("QM_PG_PASSFILE"), 1);  // where libpq finds the password
  LineBench bench;
  ASSERT_NO_FATAL_FAILURE(bench.Start(dataDir, "row"));
  TfmMain &window = *bench.window;
  instrument::VirtualInstrument &device = bench.device;
  ASSERT_TRUE(Eventually([&] { return window.Link().instrumentInfo.serialNumber() != 0; }));

  device.PressReadButton();
  ASSERT_TRUE(Eventually([&] { return window.ReadsDb()->Count().value_or(0) == 1; }));
  const db::StoredRead first = window.ReadsDb()->Query({}, 1)->rows.at(0);
  ASSERT_NO_FATAL_FAILURE(
      InsertOnServer(settings, Read(first.asn, "5A 17 C3 08 E2 41 ", "B5", first.utcMs - 86'400'000LL)));
  device.PressReadButton();
  const ReadsStore &reads = window.Records().Reads();
  ASSERT_TRUE(Eventually([&] { return reads.Rows().size() == 2 && !reads.Rows()[1].seenNote.empty(); }));
  // The bench alone knows of one earlier read with the same chip: nothing to mark. The server
  // knows of two, one with another chip.
  const QString note = QString::fromStdString(Utf8FromGbk(reads.Rows()[1].seenNote));
  EXPECT_TRUE(note.contains(QStringLiteral("共 2 次")) && note.contains(QStringLiteral("疑似仿冒")))
      << note.toStdString();
  EXPECT_EQ(reads.Rows()[1].readId, window.Dispatcher().LastArchivedId());
  window.close();
  Psql(Env("QM_PG_ADMIN"), "-c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)'");
}

// The pictures for the documentation (docs/database-settings.png, docs/seen-before.png and
// docs/seen-before-copy.png): the
// settings window after a successful connection test, and the main window after a read whose
// serial number the line's server knows from another bench with another chip. Disabled: it writes
// into the source tree and needs the cluster. Run it through scripts/postgres.sh with
// --gtest_also_run_disabled_tests --gtest_filter='*Pictures*'.
TEST(LineModePictures, DISABLED_Pictures) {
  if (!Env("QM_PG_ADMIN")) GTEST_SKIP() << "needs the PostgreSQL cluster of scripts/postgres.sh";
  const std::string source = QM_SOURCE_DIR;
  const std::string name = "qm738_pic" + std::to_string(::getpid());
  db::LineSettings settings;
  settings.bench = "一号工位";
  ASSERT_NO_FATAL_FAILURE(MakeServerDatabase(name, settings));

  {
    TfmDatabaseSettings dialog(nullptr, settings, QStringLiteral("QM-PC-01"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.TestConnection();
    ASSERT_TRUE(Eventually([&] { return !dialog.Testing(); }));
    const QString path = QString::fromStdString(source + "/docs/database-settings.png");
    ASSERT_TRUE(dialog.grab().save(path)) << path.toStdString();
  }

  QTemporaryDir dir;
  const std::string dataDir = dir.path().toStdString();
  const std::string options = dataDir + "/Options.ini";
  ASSERT_TRUE(db::SaveLineSettings(options, settings));
  // Options.ini never names a password file: the bench finds it where libpq looks.
  ::setenv("PGPASSFILE", Env("QM_PG_PASSFILE"), 1);
  LineBench bench;
  ASSERT_NO_FATAL_FAILURE(bench.Start(dataDir, "pictures"));
  TfmMain &window = *bench.window;
  instrument::VirtualInstrument &device = bench.device;
  const std::unique_ptr<LineMode> &line = bench.line;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(Eventually([&] { return window.Link().instrumentInfo.serialNumber() != 0; }));

  // A first read, to learn the accessory's serial number. Then the server learns of an earlier
  // read of it on another bench (same chip), and later of one with another chip; the accessory is
  // read again after each.
  auto *note = window.findChild<QLabel *>(QStringLiteral("spSkinStatusPanel1"));
  auto readAndShow = [&](int64_t reads, const QString &expected, const std::string &picture) {
    device.PressReadButton();
    ASSERT_TRUE(Eventually([&] { return window.ReadsDb()->Count().value_or(0) == reads; }));
    ASSERT_TRUE(Eventually([&] { return line->StatusPanel()->text() == QStringLiteral("数据库：已同步"); }))
        << line->StatusPanel()->text().toStdString();
    ASSERT_TRUE(Eventually([&] { return note->text().contains(expected); }))
        << window.findChild<QPlainTextEdit *>(QStringLiteral("memoEngneer"))->toPlainText().toStdString();
    QApplication::processEvents();
    const QString path = QString::fromStdString(source + "/docs/" + picture);
    ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
  };
  device.PressReadButton();
  ASSERT_TRUE(Eventually([&] { return window.ReadsDb()->Count().value_or(0) == 1; }));
  const db::StoredRead first = window.ReadsDb()->Query({}, 1)->rows.at(0);
  ASSERT_TRUE(Eventually([&] { return line->StatusPanel()->text() == QStringLiteral("数据库：已同步"); }));
  ASSERT_NO_FATAL_FAILURE(InsertOnServer(settings, Read(first.asn, first.idSn, "三号工位", first.utcMs + 1)));
  ASSERT_NO_FATAL_FAILURE(readAndShow(2, QStringLiteral("在 三号工位 读过，共 2 次"), "seen-before.png"));
  ASSERT_NO_FATAL_FAILURE(InsertOnServer(
      settings, Read(first.asn, "5A 17 C3 08 E2 41 ", "五号工位", first.utcMs - 86'400'000LL)));
  ASSERT_NO_FATAL_FAILURE(readAndShow(3, QStringLiteral("疑似仿冒"), "seen-before-copy.png"));
  window.close();
}

}  // namespace
}  // namespace qm
