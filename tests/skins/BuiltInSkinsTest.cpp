// The 23 built-in skins: readable text, style sheets Qt accepts, a visible keyboard focus, and
// the designed controls' text areas kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <set>

#include "SkinTestSupport.h"
#include "skins/BuiltInSkins.h"
#include "skins/SkinColours.h"
#include "skins/ui/SkinEngine.h"

namespace qmtest {
namespace {

using qm::BuiltInSkins;
using qm::kBuiltInSkinCount;

// The designed font: a list of fallback families, so text still renders where SimSun is absent,
// sized in pixels so sizes do not depend on screen DPI.
QFont DesignFont(int pixelSize) {
  QFont f;
  f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Zen Hei")});
  f.setPixelSize(pixelSize);
  return f;
}

// #777777 falls just under the 4.5 threshold and #767676 just over it, which pins the luminance
// formula; the swapped pair and a colour against itself show that argument order does not matter
// and that the minimum is 1.
TEST(ContrastRatio, WcagReferencePoints) {
  EXPECT_NEAR(qm::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(qm::ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
  EXPECT_NEAR(qm::ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  EXPECT_NEAR(qm::ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  EXPECT_DOUBLE_EQ(qm::ContrastRatio(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0);
}

TEST(BuiltInSkins, TwentyThreeNamedSkinsLightAndDarkWithTheirOwnAccents) {
  // The loops below index 0..kBuiltInSkinCount-1, so the size must match first; ASSERT ends the
  // test before any out-of-range access.
  ASSERT_EQ(BuiltInSkins().size(), static_cast<size_t>(kBuiltInSkinCount));
  std::set<QString> names;
  std::set<QRgb> accents;
  int dark = 0;
  for (int i = 0; i < kBuiltInSkinCount; ++i) {
    const qm::Skin &skin = BuiltInSkins()[static_cast<size_t>(i)];
    EXPECT_FALSE(skin.name.isEmpty());
    names.insert(skin.name);
    accents.insert(skin.palette.color(QPalette::Highlight).rgb());
    // A skin counts as dark when its window colour's relative luminance is under 0.2;
    // IsDarkBuiltInSkin must agree for each index.
    const bool darkWindow = qm::RelativeLuminance(skin.palette.color(QPalette::Window)) < 0.2;
    EXPECT_EQ(qm::IsDarkBuiltInSkin(i), darkWindow) << i;
    dark += darkWindow ? 1 : 0;
  }
  // The sets collapse duplicates, so equal sizes mean every name and every highlight colour
  // differs from the others.
  EXPECT_EQ(names.size(), BuiltInSkins().size());
  EXPECT_EQ(accents.size(), BuiltInSkins().size());
  EXPECT_EQ(dark, 10);
  EXPECT_FALSE(qm::IsDarkBuiltInSkin(qm::kDefaultSkinIndex));
  // Indices just outside 0..count-1 give nullptr rather than a skin.
  EXPECT_EQ(qm::BuiltInSkin(-1), nullptr);
  EXPECT_EQ(qm::BuiltInSkin(kBuiltInSkinCount), nullptr);
}

TEST(BuiltInSkins, TextContrastIsAtLeastFourAndAHalf) {
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::Window, QPalette::WindowText},       {QPalette::Base, QPalette::Text},
      {QPalette::Button, QPalette::ButtonText},       {QPalette::Highlight, QPalette::HighlightedText},
      {QPalette::ToolTipBase, QPalette::ToolTipText},
  };
  for (int i = 0; i < kBuiltInSkinCount; ++i) {
    const QPalette &p = BuiltInSkins()[static_cast<size_t>(i)].palette;
    // Both groups are checked because an inactive window draws with the inactive colours.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      for (const auto &[background, text] : pairs) {
        // 4.5 is the WCAG AA minimum for normal text.
        const double ratio = qm::ContrastRatio(p.color(group, background), p.color(group, text));
        EXPECT_GE(ratio, 4.5) << "skin " << i << " group " << group << " roles " << background << "/" << text
                              << ": " << p.color(group, text).name().toStdString() << " on "
                              << p.color(group, background).name().toStdString();
      }
    }
  }
}

// Global because qInstallMessageHandler takes a plain function pointer, which cannot capture a
// local list.
QStringList g_warnings;
void RecordWarnings(QtMsgType, const QMessageLogContext &, const QString &message) {
  g_warnings << message;
}

TEST(BuiltInSkins, StyleSheetsParseSetNoFontAndNameImagesThatExist) {
  static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
  // Matches font or any font-* property only at the start or after ';', '{' or whitespace, so a
  // longer property name that merely ends in "font" does not count.
  static const QRegularExpression font(QStringLiteral("(^|[;{\\s])font(-[a-z]+)?\\s*:"));
  for (int i = 0; i < kBuiltInSkinCount; ++i) {
    const QString &sheet = BuiltInSkins()[static_cast<size_t>(i)].styleSheet;
    g_warnings.clear();
    // Installed only around styling one widget, then restored, so other output is not collected
    // and later tests keep the usual handler.
    const QtMessageHandler previous = qInstallMessageHandler(RecordWarnings);
    {
      // Polishing makes Qt parse the sheet, which is when it warns "Could not parse"; the child
      // line edit gives widget rules something to match.
      QWidget w;
      w.setStyleSheet(sheet);
      auto *edit = new QLineEdit(&w);
      w.ensurePolished();
      edit->ensurePolished();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.filter(QStringLiteral("Could not parse")).isEmpty())
        << i << ": " << g_warnings.join('\n').toStdString();
    // No skin may set fonts, so each control keeps its designed font.
    EXPECT_FALSE(sheet.contains(font)) << i;
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
      const QString image = it.next().captured(1);
      // Each url(...) must load as an image; a path Qt cannot load gives a null QImage.
      EXPECT_FALSE(QImage(image).isNull()) << i << ": " << image.toStdString();
    }
  }
}

// Puts the skin on a window of sample controls and asks of each whether its focus is visible.
class SkinnedWindow : public ::testing::Test {
 protected:
  // The parking button in the corner takes the focus away from the control under test, so each
  // control can be grabbed once without focus and once with it.
  void SetUp() override {
    window_.resize(500, 360);
    window_.setFont(DesignFont(12));
    parking_ = new QPushButton(QStringLiteral("停"), &window_);
    parking_->setGeometry(440, 320, 50, 30);
  }
  // Index -1 restores the designed look, so a skin does not carry into the next test.
  void TearDown() override { qm::ApplyBuiltInSkin(-1); }

  void ShowActive() {
    window_.show();
    // Focus is drawn and grabbed only once the window is exposed and active, so the controls paint
    // in their active state.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  QWidget window_;
  QPushButton *parking_ = nullptr;
};

using KeyboardFocus = SkinnedWindow;

// Pixels of `area` whose colour changes with the focus by a contrast of at least 3 (what WCAG asks
// of the parts of controls).
int FocusPixels(const QImage &without, const QImage &with, const QRect &area) {
  // Compares the two grabs at the same widget coordinates, so both must come from the same widget
  // at the same size. A pixel that goes from white to #777777 counts (about 4.48), while white to
  // #eeeeee (about 1.16) does not.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qm::ContrastRatio(QColor(without.pixel(x, y)), QColor(with.pixel(x, y))) >= 3.0) ++count;
    }
  }
  return count;
}

TEST_F(KeyboardFocus, IsMarkedOnEveryKindOfControlInEverySkin) {
  auto *edit = new QLineEdit(QStringLiteral("A1B2"), &window_);
  edit->setGeometry(10, 10, 150, 24);
  auto *button = new QPushButton(QStringLiteral("读码"), &window_);
  button->setGeometry(10, 44, 110, 30);
  auto *check = new QCheckBox(QStringLiteral("PC打印条码"), &window_);
  check->setGeometry(10, 84, 150, 24);
  auto *combo = new QComboBox(&window_);
  combo->addItem(QStringLiteral("标签打印机"));
  combo->setGeometry(10, 118, 150, 24);
  auto *spin = new QSpinBox(&window_);
  spin->setGeometry(10, 152, 70, 24);
  auto *list = new QListWidget(&window_);
  list->addItems({QStringLiteral("布局 1"), QStringLiteral("布局 2")});
  list->setGeometry(200, 10, 120, 76);
  auto *memo = new QPlainTextEdit(QStringLiteral("CMD70  : 01"), &window_);
  memo->setGeometry(200, 96, 200, 60);
  auto *tabs = new QTabWidget(&window_);
  tabs->addTab(new QWidget, QStringLiteral("读码识别"));
  tabs->addTab(new QWidget, QStringLiteral("工程模式"));
  tabs->setGeometry(200, 170, 250, 120);
  ShowActive();

  struct Target {
    const char *kind;
    QWidget *widget;
    std::function<QRect()> area;  // where the mark must show, in widget coordinates
    int sides = 4;
  };
  // sides is 4 except for the tab, whose mark need not show along the bottom, where it meets the
  // page.
  const Target targets[] = {
      {"line edit", edit, [edit] { return edit->rect(); }},
      {"button", button, [button] { return button->rect(); }},
      {"check box", check, [check] { return check->rect(); }},
      {"combo box", combo, [combo] { return combo->rect(); }},
      {"spin box", spin, [spin] { return spin->rect(); }},
      {"list", list, [list] { return list->rect(); }},
      {"memo", memo, [memo] { return memo->rect(); }},
      {"tab", tabs->tabBar(), [tabs] { return tabs->tabBar()->tabRect(0); }, 3},
  };
  for (int i = 0; i < kBuiltInSkinCount; ++i) {
    qm::ApplyBuiltInSkin(i);
    for (const Target &t : targets) {
      // Focus is parked first so the first grab shows the control unfocused; processEvents lets
      // the repaint happen before each grab.
      parking_->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      const QImage without = t.widget->grab().toImage();
      t.widget->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      ASSERT_TRUE(t.widget->hasFocus());
      const QImage with = t.widget->grab().toImage();
      // area is a function, so the tab's rectangle is read only after the skin and the focus are
      // in place.
      const QRect area = t.area();
      // At least half of a one-pixel outline of the control (a tab's has no bottom side).
      const int outline = (t.sides == 4 ? 2 : 1) * area.width() + 2 * area.height();
      // For the 150x24 line edit, outline = 2*150 + 2*24 = 348, so at least 174 pixels must
      // change; for the 110x30 button it is 280, so 140.
      EXPECT_GE(FocusPixels(without, with, area), outline / 2) << "skin " << i << ", " << t.kind;
    }
  }
}

// Style options of the designed controls, to ask the style where their text goes.
struct LineEditProbe : QLineEdit {
  using QLineEdit::QLineEdit;
  // initStyleOption is protected, hence the subclass. It fills the option the way painting does,
  // so the rectangle the style returns follows the current sheet, font and focus.
  QSize TextArea() const {
    QStyleOptionFrame o;
    initStyleOption(&o);
    return style()->subElementRect(QStyle::SE_LineEditContents, &o, this).size();
  }
};
// A combo box's text goes in its edit-field sub-control, so the question goes through the
// complex-control API rather than a sub-element.
struct ComboProbe : QComboBox {
  using QComboBox::QComboBox;
  QSize TextArea() const {
    QStyleOptionComboBox o;
    initStyleOption(&o);
    return style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this).size();
  }
};
// Contents of the button as the style lays them out, frame and padding excluded.
struct ButtonProbe : QPushButton {
  using QPushButton::QPushButton;
  QSize TextArea() const {
    QStyleOptionButton o;
    initStyleOption(&o);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &o, this).size();
  }
};
// Contents of the check box beside its indicator.
struct CheckProbe : QCheckBox {
  using QCheckBox::QCheckBox;
  QSize TextArea() const {
    QStyleOptionButton o;
    initStyleOption(&o);
    return style()->subElementRect(QStyle::SE_CheckBoxContents, &o, this).size();
  }
};

using DesignedGeometry = SkinnedWindow;

TEST_F(DesignedGeometry, NoSkinShrinksATextAreaOrAPage) {
  // Enlarged so the extra controls from x = 780 up to 980 fit beside the 770-wide page control.
  window_.resize(1000, 700);
  // The main window's page control: its own tab height, and the page that holds the reading
  // controls.
  auto *pages = new QTabWidget(&window_);
  pages->setGeometry(0, 25, 770, 432);
  pages->setFont(DesignFont(14));
  // Fixes the designed 25px tab height; the page below it must not come out smaller under any
  // skin.
  pages->setStyleSheet(QStringLiteral("QTabBar::tab { height: 25px; }"));
  auto *page = new QWidget;
  pages->addTab(page, QStringLiteral("读码识别"));
  pages->addTab(new QWidget, QStringLiteral("工程模式"));
  auto *menu = new QMenuBar(&window_);
  // A non-native bar is drawn by Qt inside the window, so the skin's sheet reaches it and its
  // action geometry can be measured.
  menu->setNativeMenuBar(false);
  menu->setGeometry(0, 0, 770, 25);
  menu->setFont(DesignFont(14));
  for (const char *caption : {"文件(&F)", "设置(&S)", "关于(&A)"}) menu->addMenu(QString::fromUtf8(caption));
  auto *status = new QStatusBar(&window_);
  status->setGeometry(0, 457, 770, 21);
  auto *statusText = new QLabel(QStringLiteral("更新日期: 2018.05.15"));
  statusText->setFont(DesignFont(14));
  status->addWidget(statusText, 1);

  // Result fields, dialog rows and buttons with the designed sizes and fonts.
  auto *result = new LineEditProbe(page);
  result->setGeometry(128, 8, 425, 39);
  result->setFont(DesignFont(32));
  auto *row = new LineEditProbe(&window_);
  row->setGeometry(780, 10, 150, 24);
  auto *combo = new ComboProbe(&window_);
  combo->addItem(QStringLiteral("标签打印机"));
  combo->setGeometry(780, 44, 200, 24);
  auto *spin = new QSpinBox(&window_);
  spin->setGeometry(780, 78, 70, 24);
  auto *readButton = new ButtonProbe(QStringLiteral("串口打印设置"), page);
  readButton->setGeometry(567, 136, 185, 49);
  readButton->setFont(DesignFont(20));
  auto *dialogButton = new ButtonProbe(QStringLiteral("打开模板"), &window_);
  dialogButton->setGeometry(780, 112, 110, 30);
  auto *check = new CheckProbe(QStringLiteral("复制序列号到剪贴板"), page);
  check->setGeometry(568, 280, 177, 25);
  check->setFont(DesignFont(14));
  ShowActive();

  struct Sizes {
    QSize page, result, row, combo, spinText, readButton, dialogButton, check, statusText;
    QRect lastMenu;
  };
  // Processes events first so the skin's repolish has taken effect. The spin box's text is
  // measured through its inner QLineEdit, found as a child because lineEdit() is protected.
  const auto measure = [&] {
    QApplication::processEvents();
    return Sizes{page->size(),
                 result->TextArea(),
                 row->TextArea(),
                 combo->TextArea(),
                 spin->findChild<QLineEdit *>()->size(),
                 readButton->TextArea(),
                 dialogButton->TextArea(),
                 check->TextArea(),
                 statusText->size(),
                 menu->actionGeometry(menu->actions().constLast())};
  };
  // Both dimensions must hold: a field that grows wider but 1px shorter still fails.
  const auto notSmaller = [](QSize skinned, QSize designed) {
    return skinned.width() >= designed.width() && skinned.height() >= designed.height();
  };
  // Buttons and the check box are judged by whether their caption still fits, not by the designed
  // area: at least the text's advance wide and one line high, in the widget's own font.
  const auto fits = [](const QWidget *w, QSize area) {
    const QFontMetrics fm(w->font());
    // Read through the text property, which QPushButton and QCheckBox both have.
    const QString text = w->property("text").toString();
    return area.width() >= fm.horizontalAdvance(text) && area.height() >= fm.height();
  };

  // The focus mark must not take room from the text either.
  const auto focused = [](auto *probe) {
    probe->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    return probe->TextArea();
  };

  // The designed sizes are taken with no skin and the focus parked, so each skin's unfocused
  // measurement is compared like with like.
  qm::ApplyBuiltInSkin(-1);
  parking_->setFocus(Qt::TabFocusReason);
  const Sizes designed = measure();
  for (int i = 0; i < kBuiltInSkinCount; ++i) {
    SCOPED_TRACE("skin " + std::to_string(i));
    qm::ApplyBuiltInSkin(i);
    // Parked again each time because the focused() checks of the previous skin left the focus on
    // the check box.
    parking_->setFocus(Qt::TabFocusReason);
    const Sizes s = measure();
    EXPECT_TRUE(notSmaller(s.page, designed.page)) << s.page.height() << " < " << designed.page.height();
    EXPECT_TRUE(notSmaller(s.result, designed.result));
    EXPECT_TRUE(notSmaller(s.row, designed.row));
    EXPECT_TRUE(notSmaller(s.combo, designed.combo));
    EXPECT_TRUE(notSmaller(s.spinText, designed.spinText));
    EXPECT_TRUE(notSmaller(s.statusText, designed.statusText));
    EXPECT_TRUE(fits(readButton, s.readButton));
    EXPECT_TRUE(fits(dialogButton, s.dialogButton));
    EXPECT_TRUE(fits(check, s.check));
    // The menus stay inside their bar.
    EXPECT_LE(s.lastMenu.bottom(), menu->rect().bottom());
    EXPECT_LE(s.lastMenu.right(), menu->rect().right());

    // Each focused measurement is compared with the unfocused design, so a focus border that eats
    // into the text area fails.
    EXPECT_TRUE(notSmaller(focused(result), designed.result));
    EXPECT_TRUE(notSmaller(focused(row), designed.row));
    EXPECT_TRUE(notSmaller(focused(combo), designed.combo));
    EXPECT_TRUE(fits(readButton, focused(readButton)));
    EXPECT_TRUE(fits(dialogButton, focused(dialogButton)));
    EXPECT_TRUE(fits(check, focused(check)));
  }
}

}  // namespace
}  // namespace qmtest
