// GoogleTest main for the labels core: text drawing needs a QGuiApplication (fonts), run on the
// offscreen platform unless another one is asked for.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
