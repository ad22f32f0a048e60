// qm738-demo: the program with one virtual instrument attached and a panel to plug it in and out
// and to choose the accessory that its next read returns.
#include <QApplication>

#include "app/DemoPanel.h"
#include "platform/ProcessErrorMode.h"

int main(int argc, char **argv) {
  qm::SetQuietProcessErrorMode();  // before anything can touch a missing disk
  qm::GuardedApplication app(argc, argv);
  return qm::RunGuarded([&] { return qm::RunDemo(app); });
}
