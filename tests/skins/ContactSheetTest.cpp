// The contact sheet of the built-in skins (docs/skins/contact-sheet.png): every skin applied to
// the application in turn, a sample of controls with the keyboard focus in its input field,
// tiled with each skin's index and name. Disabled: it writes a file into the source tree. Run it
// with --gtest_also_run_disabled_tests --gtest_filter='*ContactSheet*'; QM_SKINS_SHEET sets
// another output path.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "skins/BuiltInSkins.h"
#include "skins/ui/SkinEngine.h"
#include "skins/ui/SkinSample.h"

namespace qmtest {
namespace {

TEST(SkinContactSheet, DISABLED_Render) {
  constexpr int kColumns = 5;
  constexpr int kGap = 12;
  constexpr int kCaptionH = 26;
  const int tileW = qm::SkinSample::kWidth;
  const int tileH = qm::SkinSample::kHeight + kCaptionH;
  const int rows = (qm::kBuiltInSkinCount + kColumns - 1) / kColumns;
  QImage sheet(kGap + kColumns * (tileW + kGap), kGap + rows * (tileH + kGap), QImage::Format_RGB32);
  sheet.fill(QColor(0xff, 0xff, 0xff));
  QPainter painter(&sheet);
  QFont captionFont;
  captionFont.setFamilies({QStringLiteral("WenQuanYi Zen Hei")});
  captionFont.setPixelSize(16);
  painter.setFont(captionFont);

  for (int i = 0; i < qm::kBuiltInSkinCount; ++i) {
    qm::ApplyBuiltInSkin(i);
    qm::SkinSample sample;
    sample.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sample));
    sample.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sample));
    sample.FocusSample()->setFocus(Qt::TabFocusReason);
    sample.FocusSample()->setCursorPosition(0);
    QApplication::processEvents();
    ASSERT_TRUE(sample.FocusSample()->hasFocus());
    const QImage tile = sample.grab().toImage();

    const int x = kGap + (i % kColumns) * (tileW + kGap);
    const int y = kGap + (i / kColumns) * (tileH + kGap);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRect(x, y, tileW, kCaptionH), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1  %2%3")
                         .arg(i)
                         .arg(qm::BuiltInSkins()[static_cast<size_t>(i)].name)
                         .arg(i == qm::kDefaultSkinIndex ? QStringLiteral("（默认）") : QString()));
    painter.drawImage(x, y + kCaptionH, tile);
  }
  painter.end();
  qm::ApplyBuiltInSkin(-1);

  const QByteArray out = qgetenv("QM_SKINS_SHEET");
  const QString path = out.isEmpty() ? QStringLiteral(QM_SOURCE_DIR "/docs/skins/contact-sheet.png")
                                     : QString::fromLocal8Bit(out);
  ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

}  // namespace
}  // namespace qmtest
