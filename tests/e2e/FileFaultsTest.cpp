// The fault matrix of the files the user opens: result (.TRF738), template (.PNT), layout
// (.SPF738, .BPF738), skin and options files that are empty, cut short, huge (100 MB), binary
// garbage or not GBK. Each is opened the way the user opens it. A file that cannot be what it
// claims is refused with one box naming it and changes nothing; one that can be read as far as it
// goes is shown as far as it goes. Neither stops the window.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <filesystem>

#include "E2eSupport.h"
#include "RecordingPrinter.h"
#include "app/Application.h"
#include "instrument/SampleData.h"
#include "labels/ui/TfmPrintPreview.h"
#include "layouts/LayoutFiles.h"
#include "layouts/PrintLayout.h"
#include "layouts/ui/TfmSettings.h"
#include "platform/IniFile.h"
#include "skins/BuiltInSkins.h"
#include "skins/SkinFile.h"
#include "skins/SkinOptions.h"
#include "skins/ui/SelectSkinDialog.h"
#include "skins/ui/SkinEngine.h"

namespace qmtest {
namespace {

enum class Variant { kEmpty, kTruncated, kHuge, kGarbage, kNotGbk };
const char *VariantName(Variant v) {
  switch (v) {
    case Variant::kEmpty:
      return "empty";
    case Variant::kTruncated:
      return "truncated";
    case Variant::kHuge:
      return "huge";
    case Variant::kGarbage:
      return "garbage";
    case Variant::kNotGbk:
      return "not GBK";
  }
  return "";
}

// The variant of a good file's bytes. The huge file is sparse (100 MB of zeros after the good
// bytes), so making it costs no disk.
void WriteVariant(const QString &path, const QByteArray &good, Variant v) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  switch (v) {
    case Variant::kEmpty:
      break;
    case Variant::kTruncated:
      file.write(good.left(good.size() / 2));
      break;
    case Variant::kHuge:
      file.write(good);
      ASSERT_TRUE(file.resize(100 << 20));
      break;
    case Variant::kGarbage: {
      QByteArray bytes(4096, '\0');
      uint32_t x = 0x12345678;
      for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
      }
      file.write(bytes);
      break;
    }
    case Variant::kNotGbk: {
      // The good file with UTF-8 Chinese and bytes GBK has no character for in its texts; the
      // keys that tell what the file is stay as they are.
      QByteArray bytes = good;
      const QByteArray foreign = "\xE4\xB8\xAD\xE6\x96\x87\xFF\x80";
      if (!good.startsWith('[')) {
        bytes.replace(106, foreign.size(), foreign);  // the ASN of a result record
      } else {
        QList<QByteArray> lines = good.split('\n');
        for (QByteArray &line : lines) {
          const bool keepsKind = line.startsWith("FileType") || line.startsWith("Version") ||
                                 line.startsWith("Format") || line.startsWith("[");
          if (line.contains('=') && !keepsKind) line.insert(line.indexOf('=') + 1, foreign);
        }
        bytes = lines.join('\n');
      }
      file.write(bytes);
      break;
    }
  }
}

class FileFaults : public MainWindowFixture {
 public:
  QString Path(const char *name) { return dataDir.filePath(QString::fromLatin1(name)); }
  QByteArray Bytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Opens every variant of a good file through `open`; `state` tells what the user sees of the
  // file's subject. `refused` lists the variants that must be refused; namesFile, whether the
  // refusal names the file (the layout files' messages name the kind of file expected instead).
  void Check(const char *kind, const QString &path, const QByteArray &good, const std::function<void()> &open,
             const std::function<QString()> &state, std::initializer_list<Variant> refused,
             bool namesFile = true) {
    for (Variant v :
         {Variant::kEmpty, Variant::kTruncated, Variant::kHuge, Variant::kGarbage, Variant::kNotGbk}) {
      SCOPED_TRACE(std::string(kind) + ", " + VariantName(v));
      WriteVariant(path, good, v);
      messages.shown.clear();
      const QString before = state();
      open();
      const bool isRefused = std::find(refused.begin(), refused.end(), v) != refused.end();
      if (isRefused) {
        ASSERT_EQ(messages.shown.size(), 1);
        if (namesFile) {
          EXPECT_TRUE(messages.shown[0].contains(QFileInfo(path).fileName()))
              << messages.shown[0].toStdString();
        }
        EXPECT_EQ(state(), before);
      } else {
        EXPECT_LE(messages.shown.size(), 1);
      }
      std::printf("[ matrix ] %-14s %-9s -> %s%s\n", kind, VariantName(v), isRefused ? "refused: " : "opened",
                  messages.shown.isEmpty() ? "" : messages.shown.join(" | ").toUtf8().constData());
      // The window still answers.
      bool ran = false;
      QTimer::singleShot(0, window.get(), [&] { ran = true; });
      EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
    }
    QFile::remove(path);
  }
};

TEST_F(FileFaults, ResultFile) {
  ASSERT_TRUE(ReadAndWaitFor("DQ57253HJ0QF1KPAT"));
  dialogs.path = Path("good.TRF738");
  window->findChild<QAction *>("N2")->trigger();
  const QByteArray good = Bytes(dialogs.path);
  ASSERT_EQ(good.size(), 1280);
  dialogs.path = Path("case.TRF738");
  // A result file is a record: what it holds is shown, missing bytes count as zero. A file that
  // does not start with the record's size is no result.
  Check(
      "result", dialogs.path, good, [&] { window->findChild<QAction *>("N1")->trigger(); },
      [&] { return Field("Edit7") + Field("Edit9"); }, {Variant::kEmpty, Variant::kGarbage});
}

TEST_F(FileFaults, PrintTemplate) {
  auto printer = std::make_unique<RecordingPrinter>();
  qm::TfmPrintPreview preview(window.get(), Path("Options.ini").toStdString(), std::move(printer));
  preview.findChild<QLineEdit *>("edText")->setText(QStringLiteral("QM-738"));
  preview.SavePrintSettings(Path("good.PNT").toStdString());
  const QByteArray good = Bytes(Path("good.PNT"));
  preview.findChild<QLineEdit *>("edText")->setText(QStringLiteral("KEEP-01"));
  dialogs.path = Path("case.PNT");
  Check(
      "template", dialogs.path, good,
      [&] { QTest::mouseClick(preview.findChild<QPushButton *>("spSkinButton2"), Qt::LeftButton); },
      [&] { return preview.findChild<QLineEdit *>("edText")->text(); },
      {Variant::kEmpty, Variant::kHuge, Variant::kGarbage});
}

TEST_F(FileFaults, LayoutFiles) {
  qm::TfmSettings settings(window.get());
  settings.LoadBlock(qm::PrintLayoutBlock::FromBytes(qm::instrument::FactoryLayoutBlock()), 0);
  auto *list = settings.findChild<QTableWidget *>("ListView3");
  const auto listText = [&] {
    QString text;
    for (int r = 0; r < list->rowCount(); ++r)
      for (int c = 0; c < list->columnCount(); ++c)
        if (const QTableWidgetItem *item = list->item(r, c)) text += item->text() + '|';
    return text;
  };
  ASSERT_TRUE(
      qm::ExportBatchLayoutFile(Path("good.BPF738").toStdString(),
                                qm::PrintLayoutBlock::FromBytes(qm::instrument::FactoryLayoutBlock())));
  dialogs.path = Path("case.BPF738");
  Check(
      "layout batch", dialogs.path, Bytes(Path("good.BPF738")), [&] { settings.btnImportClick(); }, listText,
      {Variant::kEmpty, Variant::kHuge, Variant::kGarbage}, false);

  ASSERT_TRUE(qm::SaveSingleLayoutFile(
      Path("good.SPF738").toStdString(),
      qm::PrintLayoutBlock::FromBytes(qm::instrument::FactoryLayoutBlock()).Layout(3)));
  list->selectRow(1);
  settings.ListView3Click();
  settings.findChild<QPushButton *>("btnEdit")->click();  // "更改": the open button works while editing
  dialogs.path = Path("case.SPF738");
  Check(
      "layout single", dialogs.path, Bytes(Path("good.SPF738")), [&] { settings.btnOpenClick(); },
      [&] { return settings.findChild<QLineEdit *>("edName")->text(); },
      {Variant::kEmpty, Variant::kHuge, Variant::kGarbage}, false);
}

TEST_F(FileFaults, SkinAndOptionsFiles) {
  const QByteArray good = QByteArray::fromStdString(qm::SkinFileText(qm::BuiltInSkins()[3]));
  dialogs.path = Path("case.ini");
  Check(
      "skin", dialogs.path, good, [&] { qm::OpenSkinFile(window.get()); },
      [&] { return window->palette().color(QPalette::Window).name(); },
      {Variant::kEmpty, Variant::kHuge, Variant::kGarbage, Variant::kNotGbk});  // skin texts must be text
  qm::RestoreDesignedLook(*qApp);

  // The options file is read at start-up, before any window: a broken one gives the defaults.
  ASSERT_TRUE(qm::SaveOptions(Path("good.ini").toStdString(), 5));
  const QByteArray options = Bytes(Path("good.ini"));
  messages.shown.clear();
  for (Variant v :
       {Variant::kEmpty, Variant::kTruncated, Variant::kHuge, Variant::kGarbage, Variant::kNotGbk}) {
    SCOPED_TRACE(VariantName(v));
    WriteVariant(Path("Options.ini"), options, v);
    const int skin = qm::LoadOptions(Path("Options.ini").toStdString());
    EXPECT_TRUE(skin == 5 || skin == 20) << skin;
    qm::TfmPrintPreview preview(window.get(), Path("Options.ini").toStdString(),
                                std::make_unique<RecordingPrinter>());
    EXPECT_TRUE(messages.shown.isEmpty());
    std::printf("[ matrix ] %-14s %-9s -> skin %d, print dialog with its %s\n", "options", VariantName(v),
                skin, preview.findChild<QLineEdit *>("edText")->text().isEmpty() ? "empty text" : "settings");
  }
}

}  // namespace
}  // namespace qmtest
