// qm738-docs: makes the about box picture and the user manual at build time.
//
//   qm738-docs about DESCRIPTION.ini OUT.bmp [--version V]
//   qm738-docs manual SOURCE.html OUT.pdf [--images FOLDER]... [--version V] [--title T]
//
// Both run without a display (the offscreen platform) and exit 1 with a reason on standard error
// when the input is wrong, so a bad description or manual stops the build.
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>

#include "ManualPdf.h"
#include "about/AboutDrawing.h"
#include "about/AboutPicture.h"

namespace {

int Usage() {
  std::fputs(
      "usage: qm738-docs about DESCRIPTION.ini OUT.bmp [--version V]\n"
      "       qm738-docs manual SOURCE.html OUT.pdf [--images FOLDER]... [--version V] [--title T]\n",
      stderr);
  return 2;
}

int Fail(const QString &text) {
  std::fprintf(stderr, "qm738-docs: %s\n", text.toLocal8Bit().constData());
  return 1;
}

int About(const QString &input, const QString &output, const QString &version) {
  QFile file(input);
  if (!file.open(QIODevice::ReadOnly)) return Fail(QStringLiteral("cannot read %1").arg(input));
  QString error;
  const std::optional<qm::AboutDescription> description = qm::ParseAboutDescription(file.readAll(), &error);
  if (!description) return Fail(QStringLiteral("%1: %2").arg(input, error));
  const QImage picture = qm::DrawAboutPicture(*description, version, error);
  if (picture.isNull()) return Fail(QStringLiteral("%1: %2").arg(input, error));
  QSaveFile out(output);
  if (!out.open(QIODevice::WriteOnly) || out.write(qm::EncodeBmp24(picture)) < 0 || !out.commit())
    return Fail(QStringLiteral("cannot write %1").arg(output));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Build machines have no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 3) return Usage();

  QStringList positional, images;
  QString version, title = QStringLiteral("QM-738 使用说明书");
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QStringLiteral("--images") || a == QStringLiteral("--version") ||
        a == QStringLiteral("--title")) {
      if (i + 1 >= args.size()) return Usage();
      const QString value = args[++i];
      if (a == QStringLiteral("--images"))
        images << value;
      else if (a == QStringLiteral("--version"))
        version = value;
      else
        title = value;
    } else {
      positional << a;
    }
  }
  if (positional.size() != 2) return Usage();

  if (args[0] == QStringLiteral("about")) return About(positional[0], positional[1], version);
  if (args[0] == QStringLiteral("manual")) {
    QString error;
    if (!qmdocs::BuildManualPdf({positional[0], positional[1], images, version, title}, error))
      return Fail(error);
    return 0;
  }
  return Usage();
}
