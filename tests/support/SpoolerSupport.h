#pragma once
// Helpers for tests that print through the private CUPS daemon of scripts/test.sh: which queues
// it set up, where cups-pdf puts the job's PDF, and decoding the printed bar code again with
// ZXing-C++, independent of our encoder.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <optional>
#include <string>

#if defined(__unix__)
#include <pwd.h>
#include <unistd.h>
#endif

#include "labels/ui/LabelPrinter.h"
#include "support/BarcodeDecoding.h"

namespace qmtest {

inline QString PdfFolder() {
  // cups-pdf writes into the submitting user's home from the password database, not $HOME.
#if defined(__unix__)
  if (const passwd *pw = getpwuid(getuid()))
    return QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/PDF");
#endif
  return QDir::homePath() + QStringLiteral("/PDF");
}

// Label PDFs from the job "QM-738" modified at or after `since`, newest first.
inline QFileInfoList NewJobPdfs(const QDateTime &since) {
  QFileInfoList out;
  for (const QFileInfo &f :
       QDir(PdfFolder()).entryInfoList({QStringLiteral("QM-738*.pdf")}, QDir::Files, QDir::Time))
    if (f.lastModified() >= since) out << f;
  return out;
}

inline QString RunTool(const QString &program, const QStringList &args, int *exitCode = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The queues of the private CUPS daemon, or a reason to skip.
inline std::optional<QString> MissingQueues(const QStringList &needed) {
  const QStringList queues = qEnvironmentVariable("QM_CUPS_QUEUES").split(u',', Qt::SkipEmptyParts);
  for (const QString &q : needed)
    if (!queues.contains(q)) return QStringLiteral("QM_CUPS_QUEUES does not name ") + q;
  const QStringList installed = qm::CreateSystemLabelPrinter()->PrinterNames();
  for (const QString &q : needed)
    if (!installed.contains(q)) return QStringLiteral("queue ") + q + QStringLiteral(" is not installed");
  return std::nullopt;
}

// Waits (up to 30 s) for a PDF of the job "QM-738", written after `since`, whose bar code decodes
// to `text`. The top-left 80 x 50 mm of its page (where a label without rotation lies, and all of
// a label-sized page) is rasterised at 600 dpi into workDir. Returns its path, or an empty text.
inline QString WaitForDecodedPdf(const QDateTime &since, const std::string &text, const QString &workDir) {
  QStringList examined;  // complete PDFs that carried another text
  for (int attempt = 0; attempt < 300; ++attempt) {
    for (const QFileInfo &pdf : NewJobPdfs(since)) {
      if (examined.contains(pdf.filePath())) continue;
      const QString png = workDir + QStringLiteral("/label");
      int rc = -1;
      RunTool(QStringLiteral("pdftoppm"),
              {"-r", "600", "-png", "-singlefile", "-x", "0", "-y", "0", "-W", "1890", "-H", "1181",
               pdf.filePath(), png},
              &rc);
      if (rc != 0) continue;  // still being written
      const std::optional<std::string> decoded = DecodedText(QImage(png + QStringLiteral(".png")));
      if (decoded && *decoded == text) return pdf.filePath();
      examined << pdf.filePath();
    }
    QThread::msleep(100);
  }
  return {};
}

}  // namespace qmtest
