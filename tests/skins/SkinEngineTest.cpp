// The skin engine on the whole application, and the "选择皮肤" dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <climits>
#include <memory>

#include "SkinTestSupport.h"
#include "skins/BuiltInSkins.h"
#include "skins/SkinOptions.h"
#include "skins/ui/SelectSkinDialog.h"
#include "skins/ui/SkinEngine.h"
#include "skins/ui/SkinSample.h"
#include "support/ModalHelpers.h"

namespace qmtest {
namespace {

// Dereferenced without a check, so it is only for in-range indices; BuiltInSkin gives nullptr
// outside 0..count-1.
const qm::Skin &Builtin(int index) {
  return *qm::BuiltInSkin(index);
}

QColor WindowOf(int index) {
  return Builtin(index).palette.color(QPalette::Window);
}

class SkinEngine : public ::testing::Test {
 protected:
  // A skin applies to the whole application, so each test starts and ends with the designed look
  // to keep skins from leaking between tests.
  void SetUp() override { qm::ApplyBuiltInSkin(-1); }
  void TearDown() override { qm::ApplyBuiltInSkin(-1); }
};

QColor PixelAt(QWidget &w, QPoint p) {
  // Grabs the whole widget to read one pixel; p is in widget coordinates.
  return QColor(w.grab().toImage().pixel(p));
}

TEST_F(SkinEngine, ReachesOpenWindowsAndWindowsCreatedLater) {
  QWidget before;
  before.resize(200, 100);
  auto *edit = new QLineEdit(&before);
  edit->setGeometry(10, 10, 150, 24);
  before.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&before));

  // Applied after before is shown and before after exists, so one test covers both an open window
  // and a later one.
  qm::ApplyBuiltInSkin(13);
  QWidget after;
  after.resize(200, 100);
  after.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&after));
  QApplication::processEvents();

  EXPECT_EQ(qm::AppliedBuiltInSkin(), 13);
  EXPECT_EQ(qApp->styleSheet(), Builtin(13).styleSheet);
  // (190, 90) lies near the corner of the 200x100 windows, clear of the edit at 10..160 by 10..34,
  // so it shows the window background.
  EXPECT_EQ(PixelAt(before, {190, 90}), WindowOf(13));
  EXPECT_EQ(PixelAt(after, {190, 90}), WindowOf(13));
  // (140, 12) lies inside the empty edit, so it shows the skin's Base colour.
  EXPECT_EQ(QColor(edit->grab().toImage().pixel(140, 12)), Builtin(13).palette.color(QPalette::Base));

  // And the next skin replaces it everywhere at once.
  qm::ApplyBuiltInSkin(2);
  QApplication::processEvents();
  EXPECT_EQ(PixelAt(before, {190, 90}), WindowOf(2));
  EXPECT_EQ(PixelAt(after, {190, 90}), WindowOf(2));
}

// A window like the program's: the design font on the window and on the page control, controls
// that inherit it through panels and pages, and a few with fonts of their own.
std::unique_ptr<QWidget> BuildDesignedWindow() {
  // The same fallback families as the design, sized in pixels so results do not depend on DPI.
  const auto song = [](int px) {
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei")});
    f.setPixelSize(px);
    return f;
  };
  auto window = std::make_unique<QDialog>();
  window->setFont(song(12));
  auto *panel = new QFrame(window.get());
  new QLabel(QStringLiteral("打印机："), panel);
  new QLineEdit(panel);
  new QComboBox(panel);
  new QCheckBox(QStringLiteral("条码不同才打印"), panel);
  auto *pages = new QTabWidget(panel);
  pages->setFont(song(14));
  auto *page = new QWidget;
  pages->addTab(page, QStringLiteral("读码识别"));
  auto *inner = new QWidget(page);
  new QPushButton(QStringLiteral("读码"), inner);
  new QLabel(QStringLiteral("ASN："), inner);
  new QLineEdit(inner);
  auto *own = new QLabel(QStringLiteral("仪器已连接"), inner);
  own->setFont(song(19));
  new QPlainTextEdit(page);
  return window;
}

// Family and pixel size of every widget in the window (not in its pop-ups), in creation order.
QStringList FontsOf(QWidget &window) {
  // Shown first so the fonts are read after polishing, once any style sheet has had its effect.
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  QStringList fonts;
  // Leaves out widgets that are children but windows of their own, such as a combo box's pop-up.
  for (QWidget *w : window.findChildren<QWidget *>())
    if (w->window() == &window)
      fonts << QStringLiteral("%1 %2 %3")
                   .arg(QString::fromLatin1(w->metaObject()->className()), w->font().family())
                   .arg(w->font().pixelSize());
  return fonts;
}

TEST_F(SkinEngine, WindowsBuiltUnderASkinKeepTheirDesignFonts) {
  const QStringList designed = FontsOf(*BuildDesignedWindow());
  // Exactly one push button reports SimSun 14: the read button inherits the page control's 14px
  // font through page and inner, confirming inheritance before skinned windows are compared.
  ASSERT_TRUE(designed.filter(QStringLiteral("QPushButton SimSun 14")).size() == 1);
  // Windows built while each of two skins is already applied must list the same fonts as the
  // unskinned one.
  for (int index : {12, 20}) {
    qm::ApplyBuiltInSkin(index);
    EXPECT_EQ(FontsOf(*BuildDesignedWindow()).join(u'\n').toStdString(), designed.join(u'\n').toStdString())
        << index;
  }
  // A window that was open before the skin keeps its fonts too.
  qm::ApplyBuiltInSkin(-1);
  std::unique_ptr<QWidget> open = BuildDesignedWindow();
  FontsOf(*open);
  // FontsOf shows the window again, so the second reading comes after the open window has been
  // repolished under skin 3.
  qm::ApplyBuiltInSkin(3);
  EXPECT_EQ(FontsOf(*open).join(u'\n').toStdString(), designed.join(u'\n').toStdString());
}

TEST_F(SkinEngine, AnIndexOutsideTheListKeepsTheDesignedLook) {
  const AppLook designed;
  EXPECT_TRUE(designed.styleSheet.isEmpty());
  // Below 0, exactly the count, far past it, and both int extremes must all act like -1.
  for (int index : {-1, 23, 99, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    qm::ApplyBuiltInSkin(index);
    EXPECT_TRUE(SameLook(designed, AppLook()));
    EXPECT_EQ(qm::AppliedBuiltInSkin(), -1);

    // A real skin in between checks that an out-of-range index actively restores the design, not
    // merely that it does nothing.
    qm::ApplyBuiltInSkin(4);
    EXPECT_FALSE(SameLook(designed, AppLook()));
    qm::ApplyBuiltInSkin(index);
    EXPECT_TRUE(SameLook(designed, AppLook()));
    EXPECT_EQ(qm::AppliedBuiltInSkin(), -1);
  }
}

TEST_F(SkinEngine, StyleSheetParsesTellsBrokenSheets) {
  // An empty sheet counts as parsing; an unclosed block or stray braces do not.
  EXPECT_TRUE(qm::StyleSheetParses(QString()));
  EXPECT_TRUE(qm::StyleSheetParses(QStringLiteral("QPushButton { color: #123456; }")));
  EXPECT_FALSE(qm::StyleSheetParses(QStringLiteral("QPushButton { color: red; ")));
  EXPECT_FALSE(qm::StyleSheetParses(QStringLiteral("}}} {")));
}

// Runs "选择皮肤" and lets `act` work the dialog.
int RunDialog(int current, std::function<void(qm::TspSelectSkinDialog &)> act) {
  // Registered before SelectSkinDialog runs. Every act below ends by closing the dialog with OK,
  // Return, Escape or reject, after which the chosen index, or -1 on cancel, is returned.
  WhenModalAppears([act](QWidget *w) {
    auto *dialog = qobject_cast<qm::TspSelectSkinDialog *>(w);
    // ASSERT inside the lambda returns only from the lambda, so act is skipped when the modal is
    // some other widget.
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
  return qm::SelectSkinDialog(nullptr, current);
}

QListWidget *List(qm::TspSelectSkinDialog &d) {
  return d.findChild<QListWidget *>(QStringLiteral("lbSkins"));
}

qm::SkinSample *Sample(qm::TspSelectSkinDialog &d) {
  return d.findChild<qm::SkinSample *>();
}

TEST_F(SkinEngine, ChosenSkinIsAppliedAndTheNextRunStartsWithIt) {
  // The dialog opens with the applied skin as current, so its list starts on row 7.
  qm::ApplyBuiltInSkin(7);
  const int chosen = RunDialog(7, [](qm::TspSelectSkinDialog &d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("选择皮肤"));
    ASSERT_EQ(List(d)->count(), 23);
    EXPECT_EQ(List(d)->currentRow(), 7);
    EXPECT_EQ(Sample(d)->palette().color(QPalette::Window), WindowOf(7));
    // Moving the row updates the preview's palette and its controls' sheet at once, before any OK.
    List(d)->setCurrentRow(5);
    EXPECT_EQ(Sample(d)->palette().color(QPalette::Window), WindowOf(5));
    EXPECT_EQ(Sample(d)->findChild<QWidget *>(QStringLiteral("controls"))->styleSheet(),
              Builtin(5).styleSheet);
    // Only the preview changes while the dialog is open.
    EXPECT_EQ(qm::AppliedBuiltInSkin(), 7);
    d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
  });
  EXPECT_EQ(chosen, 5);
  EXPECT_EQ(qm::AppliedBuiltInSkin(), 5);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), WindowOf(5));
  EXPECT_EQ(qApp->styleSheet(), Builtin(5).styleSheet);

  // Written at shutdown, read at the next start.
  QTemporaryDir dir;
  const std::string options = dir.filePath(QStringLiteral("Options.ini")).toStdString();
  // The options file goes into a temporary directory that is removed with dir.
  ASSERT_TRUE(qm::SaveOptions(options, chosen));
  EXPECT_EQ(qm::LoadOptions(options), 5);
}

TEST_F(SkinEngine, CancelChangesNothing) {
  qm::ApplyBuiltInSkin(9);
  const AppLook before;
  const int chosen = RunDialog(9, [](qm::TspSelectSkinDialog &d) {
    List(d)->setCurrentRow(16);
    // Escape dismisses the dialog after the row moved to 16, and the look comparison shows that
    // nothing of skin 16 reached the application.
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(chosen, -1);
  EXPECT_EQ(qm::AppliedBuiltInSkin(), 9);
  EXPECT_TRUE(SameLook(before, AppLook()));
}

TEST_F(SkinEngine, KeyboardAloneChoosesASkin) {
  const int chosen = RunDialog(3, [](qm::TspSelectSkinDialog &d) {
    // From row 3, two Down presses reach 5 and Return accepts, with no mouse.
    QTest::keyClick(List(d), Qt::Key_Down);
    QTest::keyClick(List(d), Qt::Key_Down);
    QTest::keyClick(List(d), Qt::Key_Return);
  });
  EXPECT_EQ(chosen, 5);
  EXPECT_EQ(qm::AppliedBuiltInSkin(), 5);
}

TEST_F(SkinEngine, AnUnknownCurrentSkinStartsAtTheDefault) {
  for (int current : {-1, 23, 1000}) {
    // -2 is not a row the list ever reports, so a dialog that never ran fails the check.
    int row = -2;
    RunDialog(current, [&row](qm::TspSelectSkinDialog &d) {
      row = List(d)->currentRow();
      d.reject();
    });
    EXPECT_EQ(row, qm::kDefaultSkinIndex) << current;
  }
}

// The preview shows a skin as it will look once applied, whatever skin the dialog itself wears.
TEST_F(SkinEngine, PreviewLooksLikeTheSkinApplied) {
  // Each pair is the skin applied to the application and the one previewed; -1 previews under the
  // designed look.
  for (const auto &[worn, candidate] : {std::pair{2, 15}, std::pair{15, 21}, std::pair{-1, 20}}) {
    SCOPED_TRACE(std::to_string(worn) + " previewing " + std::to_string(candidate));
    qm::ApplyBuiltInSkin(worn);
    QWidget holder;
    auto *preview = new qm::SkinSample(&holder);
    preview->ShowSkin(Builtin(worn < 0 ? 0 : worn));  // an earlier candidate leaves nothing behind
    preview->ShowSkin(Builtin(candidate));
    holder.resize(preview->size());
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    const QImage previewed = preview->grab().toImage();

    qm::ApplyBuiltInSkin(candidate);
    qm::SkinSample applied;
    applied.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&applied));
    const QImage real = applied.grab().toImage();
    // Both grabs are converted to one format so only their pixels are compared, not how each image
    // stores them.
    EXPECT_EQ(previewed.convertToFormat(QImage::Format_RGB32), real.convertToFormat(QImage::Format_RGB32));
  }
}

}  // namespace
}  // namespace qmtest
