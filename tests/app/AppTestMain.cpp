// The window tests of the application shell run inside the programs' own application object, so
// an error thrown by an event handler is reported as it is in the programs.
#include <gtest/gtest.h>

#include "app/Application.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  qm::GuardedApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
