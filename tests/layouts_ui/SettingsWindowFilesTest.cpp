// The print layouts window's layout files: "另存为" and "打开" for one layout while editing,
// "批量导出" and "批量导入" for all thirty while viewing, through scripted file dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>

#include "SettingsWindowFixture.h"
#include "layouts/LayoutMessages.h"

namespace qmtest {
namespace {

using qm::GbkFromUtf8;
using qm::PrintLayout;
using qm::PrintLayoutBlock;

const QString kSingleFilter = QStringLiteral("QM-738打印文件(*.SPF738)|*.SPF738|All Files(*.*)|*.*");
const QString kBatchFilter = QStringLiteral("QM-738批量打印文件(*.BPF738)|*.BPF738|All Files(*.*)|*.*");

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

using SettingsWindowFiles = SettingsWindowFixture;

TEST_F(SettingsWindowFiles, SaveAndOpenASingleLayout) {
  const QString path = Path("one.SPF738");
  dialogs_.answer = path;

  // Layout 2 with a changed margin, saved while editing; the slot itself stays as it was.
  ClickRow(1);
  Click("btnEdit");
  Type("edBarcodeLeftMargin", QStringLiteral("2.3"));
  Type("edName", QStringLiteral("存到文件"));
  Click("btnSave");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_TRUE(dialogs_.asked[0].save);
  EXPECT_EQ(dialogs_.asked[0].options.filter, kSingleFilter);
  EXPECT_EQ(dialogs_.asked[0].options.defaultSuffix, QStringLiteral("SPF738"));
  EXPECT_TRUE(dialogs_.asked[0].options.confirmOverwrite);
  EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join(u'|').toStdString();
  const QByteArray file = ReadAll(path);
  EXPECT_TRUE(file.contains("FileType=QM-738SinglePrintFile")) << file.toStdString();
  EXPECT_TRUE(file.contains("BarcodeLeftMargin=2.29999995231628")) << file.toStdString();
  EXPECT_TRUE(window_->Editing());
  EXPECT_EQ(window_->StatusText(),
            QStringLiteral("已保存版式“存到文件”到 ") + QDir::toNativeSeparators(path));
  EXPECT_EQ(window_->Block().Layout(1), factory_.Layout(1)) << "saving does not commit";
  const PrintLayout saved = window_->EditBuffer();
  EXPECT_EQ(saved.Name(), GbkFromUtf8("存到文件"));
  Click("CancelEdit");

  // Opened on layout 5: the fields show the file's values; "确定" stores them there.
  ClickRow(4);
  Click("btnEdit");
  Click("btnOpen");
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_FALSE(dialogs_.asked[1].save);
  EXPECT_EQ(dialogs_.asked[1].options.filter, kSingleFilter);
  EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join(u'|').toStdString();
  EXPECT_EQ(Text("edName"), QStringLiteral("存到文件"));
  EXPECT_EQ(Text("edBarcodeLeftMargin"), QStringLiteral("2.3"));
  EXPECT_EQ(window_->EditBuffer(), saved) << "the millimetre values come back exactly";
  EXPECT_EQ(window_->Block().Layout(4), factory_.Layout(4));
  Click("btnEdit");
  EXPECT_EQ(window_->Block().Layout(4).Name(), GbkFromUtf8("存到文件"));
  EXPECT_EQ(window_->Block().Layout(4).BarcodeLeftMargin(), 2.3f);
  EXPECT_EQ(RowNames()[4], QStringLiteral("存到文件"));
}

TEST_F(SettingsWindowFiles, SingleFileProblems) {
  const QString batch = Path("all.BPF738");
  const QString untyped = Path("other.ini");
  const QString newer = Path("newer.SPF738");
  WriteAll(batch, "[HEADER]\r\nFileType=QM-738BatchPrintFile\r\nVersion=200\r\nPrintFileCount=30\r\n");
  WriteAll(untyped, "[Other]\r\nName=x\r\n");
  WriteAll(newer,
           "[HEADER]\r\nFileType=QM-738SinglePrintFile\r\nVersion=201\r\n[PrintFile]\r\nName=N201\r\n");

  ClickRow(2);
  Click("btnEdit");
  Type("edName", QStringLiteral("正在改"));
  const struct {
    QString path;
    QString message;
  } wrong[] = {
      {batch, QStringLiteral("文件格式错误,这是QM-738BatchPrintFile")},
      {untyped, QStringLiteral("文件格式错误,这是")},
  };
  for (const auto &c : wrong) {
    messages_.shown.clear();
    dialogs_.answer = c.path;
    Click("btnOpen");
    EXPECT_EQ(messages_.shown, QStringList{c.message});
    EXPECT_EQ(Text("edName"), QStringLiteral("正在改")) << "nothing is read";
  }

  // A newer version warns and is read all the same.
  messages_.shown.clear();
  dialogs_.answer = newer;
  Click("btnOpen");
  EXPECT_EQ(
      messages_.shown,
      QStringList{QStringLiteral("这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。")});
  EXPECT_EQ(Text("edName"), QStringLiteral("N201"));
  EXPECT_EQ(Text("edStringTopMargin"), QStringLiteral("7.0")) << "missing keys take their defaults";

  // A cancelled dialog changes nothing.
  messages_.shown.clear();
  dialogs_.answer.clear();
  Type("edName", QStringLiteral("取消"));
  Click("btnOpen");
  Click("btnSave");
  EXPECT_EQ(Text("edName"), QStringLiteral("取消"));
  EXPECT_TRUE(messages_.shown.isEmpty());

  // The range check and a millimetre text that is not a number stop "另存为" before the dialog.
  const size_t asked = dialogs_.asked.size();
  dialogs_.answer = Path("never.SPF738");
  Type("edBarcodeLeftMargin", QStringLiteral("301"));
  Click("btnSave");
  Type("edBarcodeLeftMargin", QStringLiteral("3"));
  Type("edBarcodeHeight", QStringLiteral("hoch"));
  Click("btnSave");
  EXPECT_EQ(messages_.shown, QStringList({QStringLiteral("条码左边距错误,请设成0-300。"),
                                          QStringLiteral("'hoch' is not a valid floating point value")}));
  EXPECT_EQ(dialogs_.asked.size(), asked);
  EXPECT_FALSE(QFile::exists(Path("never.SPF738")));

  // A file that cannot be written is reported; nothing claims success.
  messages_.shown.clear();
  Type("edBarcodeHeight", QStringLiteral("4"));
  const QString unwritable = Path("no-such-folder/x.SPF738");
  dialogs_.answer = unwritable;
  Click("btnSave");
  // Paths are shown the system's way (backslashes on Windows).
  EXPECT_EQ(messages_.shown,
            QStringList{QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(unwritable)});
  EXPECT_TRUE(window_->Editing());
}

TEST_F(SettingsWindowFiles, BatchExportAndImport) {
  const QString path = Path("all.BPF738");
  dialogs_.answer = path;
  Click("btnExport");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_TRUE(dialogs_.asked[0].save);
  EXPECT_EQ(dialogs_.asked[0].options.filter, kBatchFilter);
  EXPECT_EQ(dialogs_.asked[0].options.defaultSuffix, QStringLiteral("BPF738"));
  EXPECT_TRUE(dialogs_.asked[0].options.confirmOverwrite);
  EXPECT_TRUE(ReadAll(path).contains("PrintFileCount=30"));
  // Said in the window's status line, the path shortened there if need be.
  const QString exported = QStringLiteral("已导出 30 个版式到 ") + QDir::toNativeSeparators(path);
  EXPECT_EQ(window_->StatusText(), exported);
  auto *status = Child<QLabel>("lbStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_TRUE(status->text().startsWith(QStringLiteral("已导出 30 个版式到 ")))
      << status->text().toStdString();
  EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());

  // Another block in the window, row 9 selected; the import brings back the thirty layouts and
  // keeps the current layout.
  PrintLayoutBlock other;
  for (size_t n = 0; n < 30; ++n) {
    PrintLayout l;
    l.SetName("other" + std::to_string(n));
    other.SetLayout(n, l);
  }
  window_->LoadBlock(other, 0);
  ClickRow(9);
  Click("btnImport");
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_FALSE(dialogs_.asked[1].save);
  EXPECT_EQ(dialogs_.asked[1].options.filter, kBatchFilter);
  EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join(u'|').toStdString();
  PrintLayoutBlock expected = factory_;
  expected.SetCurrentLayout(9);
  EXPECT_EQ(window_->Block(), expected);
  EXPECT_EQ(RowNames()[0], QStringLiteral("标准 40x15 全部17位"));
  EXPECT_EQ(ListSelection(), 9);
  EXPECT_EQ(Text("edName"), QStringLiteral("版式10"));
  EXPECT_FALSE(window_->Editing());
  EXPECT_TRUE(window_->StatusText().startsWith(QStringLiteral("已从 ") + QDir::toNativeSeparators(path) +
                                               QStringLiteral(" 导入 30 个版式")))
      << window_->StatusText().toStdString();

  // A single layout file is the wrong kind for "批量导入".
  const QString single = Path("one.SPF738");
  WriteAll(single, "[HEADER]\r\nFileType=QM-738SinglePrintFile\r\nVersion=200\r\n[PrintFile]\r\nName=x\r\n");
  window_->LoadBlock(other, 0);
  dialogs_.answer = single;
  Click("btnImport");
  EXPECT_EQ(messages_.shown, QStringList{QStringLiteral("文件格式错误,这是QM-738SinglePrintFile")});
  EXPECT_EQ(window_->Block(), other);

  // An export into a file that cannot be written says so.
  messages_.shown.clear();
  dialogs_.answer = Path("no-such-folder/all.BPF738");
  Click("btnExport");
  EXPECT_EQ(messages_.shown,
            QStringList{QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(dialogs_.answer)});
  EXPECT_EQ(window_->StatusText(), QString()) << "no success left standing from an earlier action";
}

}  // namespace
}  // namespace qmtest
