/*
 * Tests the about box and the user manual opener. A fixture puts recorders in place of
 * MessageService and the document opener, so the tests can read the messages shown and the URLs
 * opened, and can make opening fail. The window tests check the picture's size and the ink in each
 * link area. They also check the hover cursor and the link opened at points on and just past each
 * area's edges. Free tests feed DecodeAboutPicture broken data and ParseAboutDescription broken
 * descriptions, expecting no picture and a named mistake.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/AboutPicture.h"
#include "app/TfmAbout.h"
#include "platform/ui/MessageService.h"
#include "resources/Lzhuf.h"
#include "support/RecordingMessages.h"

namespace qm {
namespace {

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageService::Replace(&messages);
    // Each URL is recorded, and openerSucceeds decides what the opener reports, so a test can act
    // as if no PDF reader is installed.
    ReplaceDocumentOpener([this](const QUrl &url) {
      opened << url;
      return openerSucceeds;
    });
  }
  void TearDown() override {
    // Both replacements are undone so later tests see the normal services.
    ReplaceDocumentOpener({});
    MessageService::Replace(nullptr);
  }

  qmtest::RecordingMessages messages;
  QList<QUrl> opened;
  bool openerSucceeds = true;
};

// The picture and its description are built into the program by cmake/AboutAndManual.cmake.
::testing::AssertionResult BuiltIn() {
  // Fails on the first missing resource and names it, so ASSERT_TRUE stops the test with that
  // reason instead of with failures further on.
  for (const char *path : {":/qm738/about/about.lzh", ":/qm738/about/about.ini"})
    if (!QFile::exists(QString::fromLatin1(path)))
      return ::testing::AssertionFailure()
             << path << " is not built into the program: src/app/CMakeLists.txt must "
             << "include cmake/AboutAndManual.cmake";
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> Compressed(const QByteArray &data) {
  // Compresses with LzhufEncode to build the stored inputs for DecodeAboutPicture.
  return *LzhufEncode(
      std::span(reinterpret_cast<const uint8_t *>(data.constData()), static_cast<size_t>(data.size())));
}

TEST_F(AboutBoxTest, CarriesItsPictureWithEveryRowDrawnInItsArea) {
  ASSERT_TRUE(BuiltIn());
  TfmAbout about;
  EXPECT_EQ(about.size(), QSize(489, 458));
  EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
  const QImage &picture = about.Picture();
  ASSERT_EQ(picture.size(), QSize(489, 458));
  ASSERT_EQ(about.Description().links.size(), 5u);
  // (480, 380) lies right of and below every link area, which end at X 370 and Y 372, so it shows
  // plain background.
  const QRgb background = picture.pixel(480, 380);
  for (const AboutLink &link : about.Description().links) {
    int ink = 0;
    // Bounds are inclusive; more than 100 pixels that differ from the background means the link
    // text is drawn inside its area.
    for (int y = link.area.top(); y <= link.area.bottom(); ++y)
      for (int x = link.area.left(); x <= link.area.right(); ++x) ink += picture.pixel(x, y) != background;
    EXPECT_GT(ink, 100) << link.text.toStdString() << ": nothing drawn in its area";
  }
}

// Each row: a point of the picture, whether the hand cursor shows there, and which link a click
// opens (0 for none). The points sit on and just outside every edge of the five areas.
struct Probe {
  int x, y;
  bool hand;
  int link;
};
constexpr Probe kProbes[] = {
    // 1: messenger, X 142-255, Y 200-230
    {142, 200, true, 1},
    {255, 230, true, 1},
    {141, 200, false, 0},
    {256, 230, false, 0},
    {142, 199, false, 0},
    {200, 231, false, 0},
    // 2: e-mail, X 142-341, Y 232-262
    {142, 232, true, 2},
    {341, 262, true, 2},
    {141, 232, false, 0},
    {342, 262, false, 0},
    {200, 263, false, 0},
    // 3: shop, X 142-260, Y 288-317
    {142, 288, true, 3},
    {260, 317, true, 3},
    {142, 287, false, 0},
    {261, 317, false, 0},
    {141, 300, false, 0},
    // 4: first web site, X 142-370, Y 318-345; its first row opens the link without the hand
    {200, 318, false, 4},
    {200, 319, true, 4},
    {142, 318, false, 4},
    {370, 345, true, 4},
    {371, 345, false, 0},
    // 5: second web site, X 142-370, Y 346-372
    {142, 346, true, 5},
    {370, 372, true, 5},
    {370, 373, false, 0},
    {371, 372, false, 0},
    {141, 360, false, 0},
};

TEST_F(AboutBoxTest, AreasAtTheirBoundaryPoints) {
  ASSERT_TRUE(BuiltIn());
  TfmAbout about;
  about.show();
  // The window must be exposed before mouse moves change the cursor.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  auto *image = about.findChild<QWidget *>("Image1");
  ASSERT_TRUE(image);
  // The image fills the window from its origin, so picture coordinates and widget coordinates are
  // the same.
  EXPECT_EQ(image->geometry(), QRect(0, 0, 489, 458));
  const std::vector<AboutLink> &links = about.Description().links;
  ASSERT_EQ(links.size(), 5u);

  for (const Probe &p : kProbes) {
    SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
    // Cleared for each probe so that only this probe's click is counted.
    opened.clear();
    QTest::mouseMove(image, QPoint(p.x, p.y));
    EXPECT_EQ(image->cursor().shape(), p.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Points of area 3 are clicked with the right button, so a right click there must open the
    // link as well.
    QTest::mousePress(image, p.link == 3 ? Qt::RightButton : Qt::LeftButton, {}, QPoint(p.x, p.y));
    QTest::mouseRelease(image, p.link == 3 ? Qt::RightButton : Qt::LeftButton, {}, QPoint(p.x, p.y));
    if (p.link == 0) {
      EXPECT_TRUE(opened.isEmpty());
    } else {
      ASSERT_EQ(opened.size(), 1);
      // A probe's link number is 1-based, so link 3 is links[2].
      EXPECT_EQ(opened[0], QUrl(links[p.link - 1].target, QUrl::TolerantMode));
    }
  }
  // What kind of link each area opens; the addresses themselves are the maker's.
  const QString messenger = QUrl(links[0].target).scheme();
  // startsWith("http") covers both http and https.
  EXPECT_FALSE(messenger.isEmpty() || messenger.startsWith("http") || messenger == "mailto");
  EXPECT_EQ(QUrl(links[1].target).scheme(), "mailto");
  for (int i : {2, 3, 4}) EXPECT_TRUE(QUrl(links[i].target).scheme().startsWith("http")) << i;
}

TEST(AboutPicture, UndecodablePicturesGiveNoPicture) {
  QImage small(10, 10, QImage::Format_RGB32);
  small.fill(Qt::white);
  std::vector<uint8_t> absurdSize = Compressed("BM");
  absurdSize[10] = absurdSize[11] = absurdSize[12] = absurdSize[13] = 0xFF;  // announces 4 GiB
  // A full-size bitmap, compressed and then cut to half its length.
  std::vector<uint8_t> truncated = Compressed(EncodeBmp24(QImage(489, 458, QImage::Format_RGB32)));
  truncated.resize(truncated.size() / 2);
  const std::vector<uint8_t> cases[] = {
      {},
      std::vector<uint8_t>(13, 0),
      absurdSize,
      Compressed("not a bitmap at all, only text"),
      Compressed(EncodeBmp24(small)),  // a bitmap of the wrong size
      truncated,
  };
  // Every case, from empty input to a bitmap of the wrong size, must give a null image.
  for (const auto &stored : cases) EXPECT_TRUE(DecodeAboutPicture(stored, QSize(489, 458)).isNull());

  QImage good(489, 458, QImage::Format_RGB32);
  good.fill(QColor(10, 20, 30));
  const QByteArray bmp = EncodeBmp24(good);
  // Example: 489 pixels x 3 bytes = 1467, padded to 1468; 1468 x 458 = 672344, plus the 54-byte
  // header gives 672398.
  EXPECT_EQ(bmp.size(), 54 + 1468 * 458);  // 24 bits, rows padded to four bytes
  // Byte 28 of a BMP header holds the bits per pixel.
  EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
  const QImage back = DecodeAboutPicture(Compressed(bmp), QSize(489, 458));
  ASSERT_FALSE(back.isNull());
  // The fill is uniform, so the far corner shows that the whole 489 x 458 area was decoded.
  EXPECT_EQ(back.pixel(488, 457), QColor(10, 20, 30).rgb());
}

TEST(AboutPicture, DescriptionMistakesAreNamed) {
  const QByteArray head = "[Heading]\nTitle=QM-738\n";
  struct Case {
    const char *text;
    const char *said;
  } cases[] = {
      {"[Link1]\nX=142-255\nY=200-230\nTarget=a:b\n", "[Heading]"},
      {"[Heading]\nTitle=T\n[Link1]\nX=255-142\nY=200-230\nTarget=a:b\n", "ranges"},
      {"[Heading]\nTitle=T\n[Link1]\nX=142-489\nY=200-230\nTarget=a:b\n", "leaves the 489 x 458 picture"},
      {"[Heading]\nTitle=T\n[Link1]\nX=142-255\nY=200-230\n", "Target is missing"},
      {"[Heading]\nTitle=T\n[Link1]\nX=142-255\nY=200-230\nTarget=a:b\n[Link2]\nX=255-300\nY=230-240\nTarget="
       "c:d\n",
       "overlaps"},
      {"[Heading]\nTitle=T\n[Link1]\nX=142-255\nY=200-230\nTarget=a:b\n[Link1]\n", "appears twice"},
      {"Title=T\n", "outside any section"},
  };
  for (const Case &c : cases) {
    QString error;
    EXPECT_FALSE(ParseAboutDescription(c.text, &error)) << c.text;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.said))) << error.toStdString();
  }
  const auto ok =
      ParseAboutDescription(head + "[Link1]\nX=142-255\nY=200-230\nTarget=a:b\n[Link3]\nX=1-2\nY=1-2\n");
  ASSERT_TRUE(ok);
  // Without Link2, Link3 is never read, so its missing Target raises no error.
  EXPECT_EQ(ok->links.size(), 1u);  // numbering stops at the first gap
  // Ranges are inclusive and indexes start at 0: (255, 230) is Link1's last corner, and one column
  // further is no link (-1).
  EXPECT_EQ(AboutLinkAt(*ok, QPoint(255, 230)), 0);
  EXPECT_EQ(AboutLinkAt(*ok, QPoint(256, 230)), -1);
}

TEST_F(AboutBoxTest, ManualOpensBesideTheProgramOrSaysWhyNot) {
  const QString message =
      QStringLiteral("请检查是否安装了PDF文档阅读器，或者\"QM-738使用说明书.pdf\"不存在！");
  EXPECT_EQ(UserManualMissingMessage(), message);
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath(QStringLiteral("QM-738使用说明书.pdf"));

  // Missing: the message once per click, and the desktop is not asked.
  OpenUserManual(nullptr, folder.path());
  OpenUserManual(nullptr, folder.path());
  EXPECT_EQ(messages.shown, QStringList({message, message}));
  EXPECT_TRUE(opened.isEmpty());

  // An empty file is enough for the opener to be given its local-file URL.
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  messages.shown.clear();
  OpenUserManual(nullptr, folder.path());
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});
  EXPECT_TRUE(messages.shown.isEmpty());

  // Present, but no program to show it.
  openerSucceeds = false;
  OpenUserManual(nullptr, folder.path());
  EXPECT_EQ(messages.shown, QStringList{message});
}

}  // namespace
}  // namespace qm
