// qm738-demo: the program with one virtual instrument attached and a panel to plug it in and out
// and to choose the accessory that its next read returns.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/DemoPanel.h"
#include "app/TfmMain.h"
#include "platform/ProcessErrorMode.h"

namespace {

// "qm738-demo --check": instead of waiting for a person, presses "读码" (again every two seconds
// while the instrument is still connecting), prints the ASN that shows and ends with 0, or with 1
// when none showed within 30 s. It lets an installed copy be tried unattended.
int CheckOneRead(qm::TfmMain &window) {
  auto *read = window.findChild<QPushButton *>(QStringLiteral("spSkinButton1"));
  auto *asn = window.findChild<QLineEdit *>(QStringLiteral("Edit7"));
  if (!read || !asn) return 1;
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  qint64 lastPress = -2000;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!asn->text().isEmpty() || clock.elapsed() > 30000) {
      loop.quit();
    } else if (clock.elapsed() - lastPress >= 2000) {
      lastPress = clock.elapsed();
      read->click();
    }
  });
  poll.start(50);
  loop.exec();
  if (asn->text().isEmpty()) {
    std::fprintf(stderr, "qm738-demo --check: no read within 30 s\n");
    return 1;
  }
  std::printf("qm738-demo --check: read %s\n", asn->text().toUtf8().constData());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  qm::SetQuietProcessErrorMode();  // before anything can touch a missing disk
  qm::GuardedApplication app(argc, argv);
  qm::StartupOptions options;
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
    options.splashMinimumMs = 0;
    options.runLoop = CheckOneRead;
  }
  return qm::RunGuarded([&] { return qm::RunDemo(app, options); });
}
