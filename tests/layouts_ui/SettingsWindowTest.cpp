// The print layouts window: its controls, the viewing and editing states, committing an edit, and
// the list operations through its buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "SettingsWindowFixture.h"
#include "layouts/LayoutMessages.h"
#include "platform/qt/QtGbk.h"

namespace qmtest {
namespace {

using qm::GbkFromUtf8;
using qm::PrintLayout;
using qm::PrintLayoutBlock;

QStringList Items(const QComboBox *box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

using SettingsWindow = SettingsWindowFixture;

TEST_F(SettingsWindow, ControlsCaptionsAndList) {
  qm::TfmSettings &w = *window_;
  EXPECT_EQ(w.objectName(), QStringLiteral("fmSettings"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("打印版式"));
  EXPECT_EQ(w.size(), QSize(962, 687));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);

  // Buttons and check boxes with their captions.
  const std::pair<const char *, QString> captions[] = {
      {"btnMoveUp", QStringLiteral("上移")},
      {"btnMoveDown", QStringLiteral("下移")},
      {"btnInsert", QStringLiteral("插入")},
      {"btnDelete", QStringLiteral("删除")},
      {"btnExport", QStringLiteral("批量导出")},
      {"btnImport", QStringLiteral("批量导入")},
      {"btnOk", QStringLiteral("下载到设备")},
      {"btnCancel", QStringLiteral("放弃")},
      {"btnEdit", QStringLiteral("更改")},
      {"CancelEdit", QStringLiteral("取消更改")},
      {"btnOpen", QStringLiteral("打开")},
      {"btnSave", QStringLiteral("另存为")},
      {"cbPrintBarcode", QStringLiteral("打印条码")},
      {"cbPrintString", QStringLiteral("打印字符")},
  };
  for (const auto &[name, caption] : captions) {
    QWidget *c = Child(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->property("text").toString(), caption) << name;
  }

  // Every layout field sits in Panel1 with its caption on the same row to its left.
  QWidget *panel = Child("Panel1");
  ASSERT_NE(panel, nullptr);
  const std::pair<const char *, QString> fields[] = {
      {"edName", QStringLiteral("版式名称：")},
      {"cbPrinter", QStringLiteral("打印机型号：")},
      {"cbGetCodeMode", QStringLiteral("取码方式：")},
      {"edBarcodeLeftMargin", QStringLiteral("左边距(mm)：")},
      {"edBarcodeTopMargin", QStringLiteral("上边距(mm)：")},
      {"edBarcodeHeight", QStringLiteral("高度(mm)：")},
      {"cbBarcodeRotation", QStringLiteral("旋转角度：")},
      {"edBarcodeNarrowDot", QStringLiteral("窄条码的宽度(点)：")},
      {"edBarcodeWideDot", QStringLiteral("宽条码的宽度(点)：")},
      {"edStringLeftMargin", QStringLiteral("左边距(mm)：")},
      {"edStringTopMargin", QStringLiteral("上边距(mm)：")},
      {"cbStringFont", QStringLiteral("字体：")},
      {"edStringFontName", QStringLiteral("下载字体名称：")},
      {"cbStringRotation", QStringLiteral("旋转角度：")},
      {"cbHorizontalZoomIn", QStringLiteral("水平放大系数：")},
      {"cbVerticalZoomIn", QStringLiteral("垂直放大系数：")},
      {"memoMemo", QStringLiteral("备注：")},
  };
  for (const auto &[name, caption] : fields) {
    QWidget *field = Child(name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->parentWidget(), panel) << name;
    const QLabel *nearest = nullptr;
    for (const QLabel *label : panel->findChildren<QLabel *>()) {
      if (label->y() != field->y() || label->geometry().right() >= field->x()) continue;
      if (!nearest || label->x() > nearest->x()) nearest = label;
    }
    ASSERT_NE(nearest, nullptr) << name;
    EXPECT_EQ(nearest->text(), caption) << name;
  }
  auto *comm = Child<QLabel>("lbCommParams");
  ASSERT_NE(comm, nullptr);
  EXPECT_EQ(comm->text(), QStringLiteral("通信参数：9600,N,8,1"));
  EXPECT_EQ(comm->parentWidget(), panel);
  EXPECT_EQ(Child<QCheckBox>("cbPrintBarcode")->parentWidget(), panel);
  EXPECT_EQ(Child<QLineEdit>("edName")->maxLength(), 50);

  // Nothing reaches past its parent; the buttons beside the panel stand to its right.
  for (QWidget *c : w.findChildren<QWidget *>()) {
    if (c->isWindow() || c->objectName().startsWith(QStringLiteral("qt_"))) continue;
    if (!qobject_cast<QLabel *>(c) && !qobject_cast<QPushButton *>(c) && !qobject_cast<QLineEdit *>(c) &&
        !qobject_cast<QComboBox *>(c) && !qobject_cast<QCheckBox *>(c) && c != panel)
      continue;
    EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry())) << c->objectName().toStdString();
  }
  for (const char *name : {"btnEdit", "CancelEdit", "btnOpen", "btnSave"})
    EXPECT_GT(Child(name)->x(), panel->geometry().right()) << name;

  // The drop-down lists take only their items.
  const QStringList rotations = {QStringLiteral("0度"), QStringLiteral("90度"), QStringLiteral("180度"),
                                 QStringLiteral("270度")};
  QStringList zoom;
  for (int i = 1; i <= 24; ++i) zoom << QString::number(i);
  const std::pair<const char *, QStringList> lists[] = {
      {"cbPrinter", {QStringLiteral("博思得C168/200s"), QStringLiteral("博思得C168/300s")}},
      {"cbGetCodeMode", {QStringLiteral("ASN全部17位"), QStringLiteral("ASN前11位+倒数第2位")}},
      {"cbBarcodeRotation", rotations},
      {"cbStringRotation", rotations},
      {"cbStringFont",
       {QStringLiteral("内置英文字体1"), QStringLiteral("内置英文字体2"), QStringLiteral("内置英文字体3"),
        QStringLiteral("内置英文字体4"), QStringLiteral("内置英文字体5"), QStringLiteral("内置中文字体6"),
        QStringLiteral("下载字体A"), QStringLiteral("下载字体B"), QStringLiteral("下载字体C"),
        QStringLiteral("下载字体D"), QStringLiteral("下载字体E"), QStringLiteral("下载字体F"),
        QStringLiteral("下载字体G")}},
      {"cbHorizontalZoomIn", zoom},
      {"cbVerticalZoomIn", zoom},
  };
  for (const auto &[name, items] : lists) {
    auto *box = Child<QComboBox>(name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Items(box), items) << name;
    EXPECT_FALSE(box->isEditable()) << name;
  }

  // The list: three columns, thirty rows numbered 01 to 30 with the slots' names.
  auto *list = Child<QTableWidget>("ListView3");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QStringLiteral("序号"));
  EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QStringLiteral("名称"));
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("类型"));
  EXPECT_EQ(list->columnWidth(0), 45);
  EXPECT_EQ(list->columnWidth(1), 200);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  ASSERT_EQ(list->rowCount(), 30);
  for (int row = 0; row < 30; ++row) {
    EXPECT_EQ(list->item(row, 0)->text(), QStringLiteral("%1").arg(row + 1, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(list->item(row, 1)->text(), qm::FromGbk(factory_.Layout(row).Name()));
    EXPECT_EQ(list->item(row, 2)->text(), QString());
  }
  EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("标准 40x15 全部17位"));
  EXPECT_EQ(list->item(29, 1)->text(), QStringLiteral("版式30"));
  // The whole list fits: no row or column is hidden behind a scroll bar.
  EXPECT_LE(list->visualItemRect(list->item(29, 0)).bottom(), list->viewport()->height());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());

  // Chinese captions need a font with the glyphs: two different characters must not draw alike.
  const auto draw = [&](const QString &text) {
    QLabel label(text);
    label.setFont(w.font());
    label.resize(40, 30);
    QImage image(label.size(), QImage::Format_RGB32);
    label.render(&image);
    return image;
  };
  EXPECT_NE(draw(QStringLiteral("版")), draw(QStringLiteral("式")));
}

TEST_F(SettingsWindow, ViewingAndEditingStates) {
  const char *viewingOnly[] = {"btnOk",     "btnCancel",   "btnExport", "btnImport",
                               "btnMoveUp", "btnMoveDown", "btnInsert", "btnDelete"};
  const char *editingOnly[] = {"CancelEdit", "btnOpen", "btnSave"};
  const auto expectState = [&](bool editing) {
    SCOPED_TRACE(editing ? "editing" : "viewing");
    EXPECT_EQ(window_->Editing(), editing);
    EXPECT_EQ(Child<QPushButton>("btnEdit")->text(),
              editing ? QStringLiteral("确定") : QStringLiteral("更改"));
    EXPECT_EQ(Child("Panel1")->isEnabled(), editing);
    EXPECT_EQ(Child<QLineEdit>("edName")->isEnabled(), editing);
    EXPECT_EQ(Child("ListView3")->isEnabled(), !editing);
    for (const char *name : viewingOnly) EXPECT_EQ(Child(name)->isVisible(), !editing) << name;
    for (const char *name : editingOnly) EXPECT_EQ(Child(name)->isVisible(), editing) << name;
    EXPECT_TRUE(Child("btnEdit")->isVisible());
  };
  expectState(false);
  EXPECT_EQ(Text("edName"), QStringLiteral("标准 40x15 全部17位"));

  Click("btnEdit");
  expectState(true);
  // Escape does not close the window while a layout is being edited.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_TRUE(window_->isVisible());

  // "取消更改" discards what was typed.
  Type("edName", QStringLiteral("丢弃"));
  Type("edBarcodeLeftMargin", QStringLiteral("77"));
  Click("CancelEdit");
  expectState(false);
  EXPECT_EQ(Text("edName"), QStringLiteral("标准 40x15 全部17位"));
  EXPECT_EQ(Text("edBarcodeLeftMargin"), QStringLiteral("3.0"));
  EXPECT_EQ(window_->Block(), factory_);

  // While viewing Escape closes it, as "放弃" does.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
}

TEST_F(SettingsWindow, FieldsShowTheSelectedLayout) {
  ClickRow(3);
  EXPECT_EQ(window_->SelectedRow(), 3);
  EXPECT_EQ(window_->Block().CurrentLayout(), 3);
  EXPECT_EQ(Text("edName"), QStringLiteral("竖排 90度 下载字体"));
  EXPECT_EQ(Child<QComboBox>("cbPrinter")->currentText(), QStringLiteral("博思得C168/200s"));
  EXPECT_TRUE(Child<QCheckBox>("cbPrintBarcode")->isChecked());
  EXPECT_EQ(Text("edBarcodeLeftMargin"), QStringLiteral("20.0"));
  EXPECT_EQ(Text("edBarcodeHeight"), QStringLiteral("10.0"));
  EXPECT_EQ(Child<QComboBox>("cbBarcodeRotation")->currentText(), QStringLiteral("90度"));
  EXPECT_EQ(Text("edBarcodeWideDot"), QStringLiteral("5"));
  EXPECT_EQ(Text("edStringLeftMargin"), QStringLiteral("34.0"));
  EXPECT_EQ(Child<QComboBox>("cbStringFont")->currentText(), QStringLiteral("下载字体A"));
  EXPECT_EQ(Text("edStringFontName"), QStringLiteral("SIMHEI"));
  EXPECT_EQ(Child<QComboBox>("cbHorizontalZoomIn")->currentText(), QStringLiteral("1"));
  EXPECT_EQ(Child<QPlainTextEdit>("memoMemo")->toPlainText(), QStringLiteral("下载字体A 为黑体"));

  // Indexes outside a list show no selection; a memo of two lines shows as two lines. Committed
  // unchanged, the lists give -1 and the memo its CR LF again.
  PrintLayoutBlock block = factory_;
  PrintLayout odd = block.Layout(2);
  odd.SetPrinter(7);
  odd.SetFont(-1);
  odd.SetHorizontalZoomIn(30);
  odd.SetMemo(GbkFromUtf8("第一行\r\n第二行"));
  block.SetLayout(2, odd);
  window_->LoadBlock(block, 2);
  EXPECT_EQ(ListSelection(), 2);
  EXPECT_EQ(Child<QComboBox>("cbPrinter")->currentIndex(), -1);
  EXPECT_EQ(Child<QComboBox>("cbStringFont")->currentIndex(), -1);
  EXPECT_EQ(Child<QComboBox>("cbHorizontalZoomIn")->currentIndex(), -1);
  EXPECT_EQ(Child<QPlainTextEdit>("memoMemo")->toPlainText(), QStringLiteral("第一行\n第二行"));
  Click("btnEdit");
  Click("btnEdit");
  const PrintLayout stored = window_->Block().Layout(2);
  EXPECT_EQ(stored.Printer(), -1);
  EXPECT_EQ(stored.Font(), -1);
  EXPECT_EQ(stored.HorizontalZoomIn(), -1);
  EXPECT_EQ(stored.Memo(), GbkFromUtf8("第一行\r\n第二行"));
}

TEST_F(SettingsWindow, ConfirmStoresTheFieldsInTheSelectedSlot) {
  ClickRow(1);
  Click("btnEdit");
  Type("edName", QStringLiteral("新版式"));
  Type("edBarcodeLeftMargin", QStringLiteral("1.26"));
  Type("edBarcodeNarrowDot", QStringLiteral("zwei"));
  Child<QComboBox>("cbStringRotation")->setCurrentIndex(3);
  Child<QCheckBox>("cbPrintString")->setChecked(false);
  Click("btnEdit");

  EXPECT_FALSE(window_->Editing());
  EXPECT_TRUE(messages_.shown.isEmpty()) << messages_.shown.join(u'|').toStdString();
  const PrintLayout stored = window_->Block().Layout(1);
  EXPECT_EQ(stored.Name(), GbkFromUtf8("新版式"));
  EXPECT_EQ(stored.BarcodeLeftMargin(), 1.26f);
  EXPECT_EQ(stored.BarcodeNarrowDot(), 1) << "a bar width that is not an integer is stored as 1";
  EXPECT_EQ(stored.StringRotation(), 3);
  EXPECT_FALSE(stored.PrintString());
  EXPECT_EQ(stored.GetCodeMode(), factory_.Layout(1).GetCodeMode());
  EXPECT_EQ(window_->EditBuffer(), stored);
  // The list and the fields show the stored values in their display form.
  EXPECT_EQ(RowNames()[1], QStringLiteral("新版式"));
  EXPECT_EQ(Text("edBarcodeLeftMargin"), QStringLiteral("1.3"));
  EXPECT_EQ(ListSelection(), 1);
  for (size_t n = 0; n < 30; ++n) {
    if (n == 1) continue;
    EXPECT_EQ(window_->Block().Layout(n), factory_.Layout(n)) << n;
  }

  // Committing the same layout again stores what the field shows.
  Click("btnEdit");
  Click("btnEdit");
  EXPECT_EQ(window_->Block().Layout(1).BarcodeLeftMargin(), 1.3f);
}

// The name and font name fields count the record's GBK bytes (50 each): a Chinese character takes
// two. What does not fit is refused as it is typed or pasted, and the status line says why;
// nothing is cut later.
TEST_F(SettingsWindow, TextFieldsHoldFiftyGbkBytesAndSayWhenFull) {
  const QString kName = QStringLiteral("版式名称最多 50 个字节（一个汉字占 2 个字节），多出的字符未输入");
  const QString kFont = QStringLiteral("下载字体名称最多 50 个字节（一个汉字占 2 个字节），多出的字符未输入");
  const QString han24 = QString(24, QChar(u'版'));
  const struct {
    const char *field;
    QString start;     // in the field before typing
    QString typed;     // one key press per character
    QString expected;  // the field afterwards
    QString said;      // the status line afterwards
  } cases[] = {
      {"edName", QString(49, u'a'), QStringLiteral("bc"), QString(49, u'a') + u'b', kName},
      {"edName", han24, QStringLiteral("式名"), han24 + u'式', kName},
      {"edName", han24, QStringLiteral("ab"), han24 + QStringLiteral("ab"), QString()},
      {"edName", han24 + u'a', QStringLiteral("名b"), han24 + QStringLiteral("ab"), kName},
      {"edStringFontName", QString(50, u'F'), QStringLiteral("x"), QString(50, u'F'), kFont},
      {"edStringFontName", han24 + u'a', QStringLiteral("体b"), han24 + QStringLiteral("ab"), kFont},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.field) + ": " + c.start.toStdString() + "+" + c.typed.toStdString());
    window_->LoadBlock(factory_, 3);  // clears the status line
    Click("btnEdit");
    auto *field = Child<QLineEdit>(c.field);
    field->setText(c.start);
    field->setFocus();
    field->end(false);
    for (QChar ch : c.typed) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), {});
    EXPECT_EQ(field->text(), c.expected);
    EXPECT_EQ(window_->StatusText(), c.said);
    Click("CancelEdit");
  }

  // A paste that does not fit is refused whole; what is in the field is stored as it is.
  window_->LoadBlock(factory_, 3);
  Click("btnEdit");
  auto *name = Child<QLineEdit>("edName");
  name->setText(han24);
  name->end(false);
  name->insert(QStringLiteral("加两字"));
  EXPECT_EQ(name->text(), han24);
  EXPECT_EQ(window_->StatusText(), kName);
  name->insert(QStringLiteral("满"));
  Click("btnEdit");
  EXPECT_EQ(window_->Block().Layout(3).Name(), GbkFromUtf8((han24 + u'满').toStdString()));
  EXPECT_EQ(window_->Block().Layout(3).Name().size(), 50u);
}

TEST_F(SettingsWindow, AFailedCheckKeepsEditingWithItsMessage) {
  const struct {
    const char *field;
    QString text;
    QString message;
  } cases[] = {
      {"edBarcodeLeftMargin", QStringLiteral("301"), QStringLiteral("条码左边距错误,请设成0-300。")},
      {"edBarcodeLeftMargin", QStringLiteral("-1"), QStringLiteral("条码左边距错误,请设成0-300。")},
      {"edBarcodeLeftMargin", QStringLiteral("abc"),
       QStringLiteral("'abc' is not a valid floating point value")},
      {"edStringTopMargin", QStringLiteral("7,5mm"),
       QStringLiteral("'7,5mm' is not a valid floating point value")},
  };
  ClickRow(2);
  const PrintLayoutBlock before = window_->Block();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    messages_.shown.clear();
    Click("btnEdit");
    Type("edName", QStringLiteral("改了"));
    Type(c.field, c.text);
    Click("btnEdit");
    EXPECT_EQ(messages_.shown, QStringList{c.message});
    EXPECT_TRUE(window_->Editing());
    EXPECT_EQ(Text(c.field), c.text) << "the typed values stay";
    EXPECT_EQ(Text("edName"), QStringLiteral("改了"));
    EXPECT_EQ(window_->Block(), before);
    Click("CancelEdit");
  }
  // A margin of 300.9 passes the check.
  Click("btnEdit");
  Type("edBarcodeLeftMargin", QStringLiteral("300.9"));
  Click("btnEdit");
  EXPECT_FALSE(window_->Editing());
  EXPECT_EQ(window_->Block().Layout(2).BarcodeLeftMargin(), 300.9f);
}

TEST_F(SettingsWindow, ListOperationsThroughTheButtons) {
  const auto SlotsOf = [](const PrintLayoutBlock &b) {
    std::vector<PrintLayout> v;
    for (size_t n = 0; n < 30; ++n) v.push_back(b.Layout(n));
    return v;
  };
  const std::vector<PrintLayout> before = SlotsOf(factory_);
  const auto expectShown = [&](int row) {
    EXPECT_EQ(window_->SelectedRow(), row);
    EXPECT_EQ(ListSelection(), row);
    EXPECT_EQ(window_->Block().CurrentLayout(), row);
    EXPECT_EQ(Text("edName"), qm::FromGbk(window_->Block().Layout(row).Name()));
    const QStringList names = RowNames();
    for (int n = 0; n < 30; ++n) EXPECT_EQ(names[n], qm::FromGbk(window_->Block().Layout(n).Name())) << n;
  };

  // "上移" on row 5: the former slot 5 is in slot 4, row 4 is selected and shown.
  ClickRow(5);
  Click("btnMoveUp");
  std::vector<PrintLayout> after = SlotsOf(window_->Block());
  EXPECT_EQ(after[4], before[5]);
  EXPECT_EQ(after[5], before[4]);
  expectShown(4);
  // "下移" takes it back.
  Click("btnMoveDown");
  EXPECT_EQ(SlotsOf(window_->Block()), before);
  expectShown(5);

  // Outside their range they do nothing.
  ClickRow(0);
  Click("btnMoveUp");
  EXPECT_EQ(window_->Block(), factory_);
  ClickRow(29);
  Click("btnMoveDown");
  EXPECT_EQ(SlotsOf(window_->Block()), before);
  expectShown(29);

  // "插入" on row 3: slots 4..29 hold the former 3..28, slot 3 keeps its values without a name.
  window_->LoadBlock(factory_, 0);
  ClickRow(3);
  Click("btnInsert");
  after = SlotsOf(window_->Block());
  for (size_t n = 4; n < 30; ++n) EXPECT_EQ(after[n], before[n - 1]) << n;
  PrintLayout unnamed = before[3];
  unnamed.ClearName();
  EXPECT_EQ(after[3], unnamed);
  EXPECT_EQ(Text("edName"), QString());
  EXPECT_EQ(Text("edStringFontName"), QStringLiteral("SIMHEI"));
  expectShown(3);

  // "删除" on row 3: slots 3..28 hold the former 4..29, slot 29 the former 29 without a name.
  window_->LoadBlock(factory_, 0);
  ClickRow(3);
  Click("btnDelete");
  after = SlotsOf(window_->Block());
  for (size_t n = 3; n < 29; ++n) EXPECT_EQ(after[n], before[n + 1]) << n;
  unnamed = before[29];
  unnamed.ClearName();
  EXPECT_EQ(after[29], unnamed);
  expectShown(3);
  EXPECT_EQ(RowNames()[29], QString());
}

TEST_F(SettingsWindow, ARowIsAlwaysSelectedAndShown) {
  ClickRow(6);
  EXPECT_EQ(Text("edName"), QStringLiteral("版式7"));
  // A click that leaves no row selected selects and shows the previous row again.
  ClickRow(6, Qt::ControlModifier);
  EXPECT_EQ(ListSelection(), 6);
  EXPECT_EQ(window_->Block().CurrentLayout(), 6);
  EXPECT_EQ(Text("edName"), QStringLiteral("版式7"));

  // Moving the selection with the keyboard shows the row as a click does, so "确定" and
  // "下载到设备" act on the row the user sees selected.
  auto *list = Child<QTableWidget>("ListView3");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(ListSelection(), 7);
  EXPECT_EQ(window_->SelectedRow(), 7);
  EXPECT_EQ(window_->Block().CurrentLayout(), 7);
  EXPECT_EQ(Text("edName"), QStringLiteral("版式8"));

  // A block whose current layout lies outside 0..29 shows row 0 and keeps the value until a row
  // is picked.
  PrintLayoutBlock block = factory_;
  block.SetCurrentLayout(57);
  window_->LoadBlock(block, 0);
  EXPECT_EQ(ListSelection(), 0);
  EXPECT_EQ(window_->Block().CurrentLayout(), 57);
  EXPECT_EQ(Text("edName"), QStringLiteral("标准 40x15 全部17位"));
}

}  // namespace
}  // namespace qmtest
