// qm738: the program for a real instrument on USB.
#include <QApplication>

#include "app/Application.h"
#include "platform/HidapiBackend.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  return qm::RunGuarded([&] {
    qm::HidapiBackend backend;
    return qm::RunApplication(app, backend);
  });
}
