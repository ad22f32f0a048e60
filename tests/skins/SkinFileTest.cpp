// Skin files: the plain and the compressed form, good and broken, read by the core and opened
// through "打开皮肤文件".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include "SkinTestSupport.h"
#include "platform/Gbk.h"
#include "resources/Lzhuf.h"
#include "skins/BuiltInSkins.h"
#include "skins/SkinFile.h"
#include "skins/ui/SelectSkinDialog.h"
#include "skins/ui/SkinEngine.h"
#include "support/ModalHelpers.h"
#include "support/RecordingMessages.h"

namespace qmtest {
namespace {

// Tests how qm::LoadSkinFile reads skin files in the plain .ini form (GBK, or UTF-8 behind a
// byte-order mark) and the compressed .skn form. It also tests the "open skin file" action, used
// alone and from the select-skin dialog. The SkinFiles fixture writes each case's bytes into a
// temporary folder and hands back the path. OpenSkinFileTest also swaps in a scripted file dialog
// and a recording message service, and starts every test in built-in skin 7. A good file must give
// the expected name, palette and style sheet. A refused one must give a reason and leave both the
// passed skin and the application's look as they were.
QByteArray Bytes(const std::string &s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Same as the string overload, for the byte vectors that the encoders return.
QByteArray Bytes(const std::vector<uint8_t> &v) {
  return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}

QByteArray Gbk(const char *utf8) {
  return Bytes(qm::GbkFromUtf8(utf8));
}

// A small skin file of the user's own making.
const char kOwnSkin[] =
    "; my skin\r\n"
    "[Skin]\r\n"
    "Format=1\r\n"
    "Name=深海\r\n"
    "[Palette]\r\n"
    "Window=#1b2a33\r\n"
    "WindowText=#E0E8EC\r\n"
    "Button=#345\r\n"
    "Disabled.WindowText=#7a8a93\r\n"
    "Unknown=whatever\r\n"
    "[StyleSheet]\r\n"
    "QPushButton { border: 1px solid #3d5866; }\r\n"
    "QPushButton[flat=\"true\"] { border: none; }\r\n"
    "[not a section]\r\n";

const char kNulInName[] = "[Skin]\r\nFormat=1\r\nName=a\0b\r\n";

// Produces the bare LZHUF stream. The tests call CompressedSkinFile's output "marked" and say it
// stores a check value, so a damaged or cut PlainLzhuf stream can only be caught by the decoder
// itself.
QByteArray PlainLzhuf(const QByteArray &text) {
  return Bytes(*qm::LzhufEncode(
      std::span(reinterpret_cast<const uint8_t *>(text.constData()), static_cast<size_t>(text.size()))));
}

class SkinFiles : public ::testing::Test {
 protected:
  // An ASSERT here stops the test before any case runs if the temporary folder could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // WriteBytes truncates, so reusing a name replaces the earlier case's file.
  QString File(const QString &name, const QByteArray &bytes) {
    const QString path = dir_.filePath(name);
    WriteBytes(path, bytes);
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(SkinFiles, OwnSkinFileInBothForms) {
  const QByteArray text = Gbk(kOwnSkin);
  // The raw UTF-8 text with a BOM in front: the loader has to notice the mark rather than read
  // these bytes as GBK.
  QByteArray utf8WithBom = QByteArray("\xEF\xBB\xBF") + QByteArray(kOwnSkin);
  const struct {
    const char *name;
    QByteArray bytes;
  } files[] = {
      {"own.ini", text},
      {"OWN.INI", text},  // the extension's letter case does not matter
      {"own.skn", PlainLzhuf(text)},
      {"Own.Skn", PlainLzhuf(text)},
      {"utf8.ini", utf8WithBom},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    const QString path = File(QString::fromLatin1(f.name), f.bytes);
    qm::Skin skin;
    std::string reason;
    ASSERT_TRUE(qm::LoadSkinFile(path, skin, reason)) << reason;
    EXPECT_EQ(skin.name, QStringLiteral("深海"));
    const QPalette &p = skin.palette;
    // Plain keys set both the Active and Inactive groups. For example, the short form #345 doubles
    // each digit into #334455.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      EXPECT_EQ(p.color(g, QPalette::Window), QColor(0x1b, 0x2a, 0x33));
      EXPECT_EQ(p.color(g, QPalette::WindowText), QColor(0xe0, 0xe8, 0xec));
      EXPECT_EQ(p.color(g, QPalette::Button), QColor(0x33, 0x44, 0x55));
    }
    // Disabled.WindowText sets only the disabled group. Disabled Window has no key of its own, so
    // it takes the plain Window value.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Window), QColor(0x1b, 0x2a, 0x33));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), QColor(0x7a, 0x8a, 0x93));
    // The bevel shades follow the button colour.
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Light),
              QPalette(QColor(0x33, 0x44, 0x55)).color(QPalette::Light));
    // Everything after [StyleSheet], '=' and '[' lines included, is the style sheet.
    EXPECT_EQ(skin.styleSheet, QStringLiteral("QPushButton { border: 1px solid #3d5866; }\n"
                                              "QPushButton[flat=\"true\"] { border: none; }\n"
                                              "[not a section]\n"));
  }
}

TEST_F(SkinFiles, DefaultsOfAMinimalFile) {
  // The file has no Name key and uses bare LF line ends. The name falls back to "plain look", with
  // its space kept and ".ini" dropped.
  const QString path = File(QStringLiteral("plain look.ini"), "[Skin]\nFormat=1\n[Palette]\nText=#102030\n");
  qm::Skin skin;
  std::string reason;
  ASSERT_TRUE(qm::LoadSkinFile(path, skin, reason)) << reason;
  EXPECT_EQ(skin.name, QStringLiteral("plain look"));  // the file's base name
  EXPECT_TRUE(skin.styleSheet.isEmpty());
  // Window is absent from the file, so it keeps the default f0f0f0.
  EXPECT_EQ(skin.palette.color(QPalette::Active, QPalette::Window), QColor(0xf0, 0xf0, 0xf0));
  EXPECT_EQ(skin.palette.color(QPalette::Active, QPalette::Text), QColor(0x10, 0x20, 0x30));
  // Disabled text half-way to its background, the base colour.
  const QColor base = skin.palette.color(QPalette::Active, QPalette::Base);
  const QColor disabled = skin.palette.color(QPalette::Disabled, QPalette::Text);
  // A tolerance of 1 allows for rounding. With a white base, for example, the red channel is
  // (0x10+0xff)/2 = 135.5, so 135 or 136 pass.
  EXPECT_NEAR(disabled.red(), (0x10 + base.red()) / 2, 1);
  EXPECT_NEAR(disabled.blue(), (0x30 + base.blue()) / 2, 1);
}

TEST_F(SkinFiles, EveryBuiltInSkinSurvivesBothForms) {
  for (const qm::Skin &original : qm::BuiltInSkins()) {
    SCOPED_TRACE(original.name.toStdString());
    // Round trip: each built-in skin is written out in both forms and read back, and must compare
    // equal in every palette role.
    const QString plain = File(QStringLiteral("skin.ini"), Bytes(qm::SkinFileText(original)));
    const QString packed = File(QStringLiteral("skin.skn"), Bytes(qm::CompressedSkinFile(original)));
    for (const QString &path : {plain, packed}) {
      qm::Skin skin;
      std::string reason;
      ASSERT_TRUE(qm::LoadSkinFile(path, skin, reason)) << reason;
      EXPECT_EQ(skin.name, original.name);
      EXPECT_TRUE(SamePalette(skin.palette, original.palette));
      EXPECT_EQ(skin.styleSheet, original.styleSheet);
    }
  }
}

// A colour the palette derives see-through (placeholder text) stays see-through after a save.
TEST_F(SkinFiles, DerivedSeeThroughColoursSurviveASave) {
  qm::Skin first;
  std::string reason;
  ASSERT_TRUE(qm::LoadSkinFile(File(QStringLiteral("own.ini"), Gbk(kOwnSkin)), first, reason)) << reason;
  const QColor placeholder = first.palette.color(QPalette::Active, QPalette::PlaceholderText);
  ASSERT_LT(placeholder.alpha(), 255);  // the file does not set it: derived from the text colour
  qm::Skin again;
  ASSERT_TRUE(
      qm::LoadSkinFile(File(QStringLiteral("saved.ini"), Bytes(qm::SkinFileText(first))), again, reason))
      << reason;
  // Compares the packed ARGB value, so a lost alpha channel fails even when the RGB channels
  // match.
  EXPECT_EQ(again.palette.color(QPalette::Active, QPalette::PlaceholderText).rgba(), placeholder.rgba());
}

// Broken files: refused with a reason, the skin passed in untouched.
TEST_F(SkinFiles, BrokenFilesAreRefused) {
  const QByteArray good = Gbk(kOwnSkin);
  const QByteArray marked = Bytes(qm::CompressedSkinFile(*qm::BuiltInSkin(3)));
  // A damaged stream that still decodes, to other text: only the stored check value tells. (Most
  // flips make the stream run out early instead; the first from the middle that does not is taken.)
  QByteArray flipped;
  // Tries one bit flip at a time, from the middle onward, and keeps the first copy that still
  // decodes.
  for (qsizetype at = marked.size() / 2; at < marked.size() && flipped.isEmpty(); ++at) {
    QByteArray candidate = marked;
    // XOR with 0x10 flips a single bit of that byte.
    candidate[at] = static_cast<char>(candidate[at] ^ 0x10);
    const auto bytes = std::span(reinterpret_cast<const uint8_t *>(candidate.constData()),
                                 static_cast<size_t>(candidate.size()));
    if (qm::LzhufDecodeBytes(bytes)) flipped = candidate;
  }
  // Without such a copy, the check-value case below would test nothing.
  ASSERT_FALSE(flipped.isEmpty());
  QByteArray absurd = PlainLzhuf(good);
  // Overwrites four bytes at offset 10 with all ones. The expected reason quotes 4294967295 bytes,
  // which is what those four bytes read as.
  absurd.replace(10, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
  QByteArray cutPlain = PlainLzhuf(good).left(30);  // no mark: the decoder finds the cut
  QByteArray binary(600, '\0');
  // A fixed byte pattern that repeats every 256 bytes and includes zero, so the bytes cannot be
  // read as text.
  for (int i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37);

  const struct {
    const char *name;
    QByteArray bytes;
    const char *reason;  // part of the reason, UTF-8
  } cases[] = {
      {"empty.ini", "", "不是本程序的皮肤文件"},
      {"options.ini", "[Options]\r\nSkinIndex=5\r\n", "不是本程序的皮肤文件"},
      {"format0.ini", "[Skin]\r\nFormat=abc\r\n", "不是本程序的皮肤文件"},
      {"newer.ini", "[Skin]\r\nFormat=2\r\n", "格式 2 是较新的格式"},
      {"short.ini", "[Skin]\r\nFormat=1\r\n[Palette]\r\nWindow=#12345\r\n", "Window 的颜色“#12345”无效"},
      {"name.ini", "[Skin]\r\nFormat=1\r\n[Palette]\r\nBase=white\r\n", "Base 的颜色“white”无效"},
      {"hex.ini", "[Skin]\r\nFormat=1\r\n[Palette]\r\nDisabled.Text=#12g456\r\n", "Disabled.Text 的颜色"},
      {"empty-colour.ini", "[Skin]\r\nFormat=1\r\n[Palette]\r\nText=\r\n", "Text 的颜色“”无效"},
      {"binary.ini", binary, "不是文字的字节"},
      {"nul-byte.ini", QByteArray(kNulInName, sizeof kNulInName - 1), "第 3 行有不是文字的字节"},
      {"huge.ini", QByteArray("[Skin]\r\nFormat=1\r\n") + QByteArray(300 * 1024, ' '), "文件过大"},
      {"short.skn", marked.left(10), "压缩数据不完整"},
      {"absurd.skn", absurd, "4294967295 字节不合理"},
      {"flipped.skn", flipped, "校验值不符"},
      {"cut.skn", cutPlain, "之前就已结束"},
      {"plain-as.skn", good, "压缩数据"},
      {"skin.txt", good, "只能打开 .skn"},
  };
  // Each case must be refused, with the expected words somewhere in the reason.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = File(QString::fromLatin1(c.name), c.bytes);
    // Sentinel values: any partial write by a failed load would change the name or the style
    // sheet.
    qm::Skin skin{QStringLiteral("untouched"), QPalette(), QStringLiteral("x")};
    std::string reason;
    EXPECT_FALSE(qm::LoadSkinFile(path, skin, reason));
    // Only a substring is checked, so the reason may also name other details, such as the line or
    // the value.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(skin.name, QStringLiteral("untouched"));
    EXPECT_EQ(skin.styleSheet, QStringLiteral("x"));
  }
  qm::Skin skin;
  std::string reason;
  // A missing file is checked for the exact reason text, not a substring.
  EXPECT_FALSE(qm::LoadSkinFile(dir_.filePath(QStringLiteral("missing.skn")), skin, reason));
  EXPECT_EQ(reason, "文件不存在");
}

class OpenSkinFileTest : public SkinFiles {
 protected:
  void SetUp() override {
    SkinFiles::SetUp();
    // The test doubles stay installed until TearDown passes nullptr back.
    qm::FileDialogs::Replace(&dialogs_);
    qm::MessageService::Replace(&messages_);
    // Starting in built-in skin 7 lets the tests tell whether the remembered built-in index was
    // cleared to -1 or kept.
    qm::ApplyBuiltInSkin(7);
  }
  void TearDown() override {
    qm::FileDialogs::Replace(nullptr);
    qm::MessageService::Replace(nullptr);
    // Resets to no built-in skin, so that the next test begins from the same look.
    qm::ApplyBuiltInSkin(-1);
  }
  ScriptedSkinDialogs dialogs_;
  RecordingMessages messages_;
};

TEST_F(OpenSkinFileTest, AppliesAGoodFileForThisRunOnly) {
  dialogs_.answer = File(QStringLiteral("own.SKN"), PlainLzhuf(Gbk(kOwnSkin)));
  // The scripted dialog returns the path set above, with no window shown.
  ASSERT_TRUE(qm::OpenSkinFile(nullptr));
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, QStringLiteral("Open skin"));
  // The filter alternates a description and a pattern, separated by '|'.
  EXPECT_EQ(dialogs_.asked[0].filter,
            QStringLiteral("Compressed skin (*.skn)|*.skn|UnCompressed skin (*.ini)|*.ini"));
  EXPECT_TRUE(messages_.shown.isEmpty());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x1b, 0x2a, 0x33));
  EXPECT_TRUE(qApp->styleSheet().startsWith(QStringLiteral("QPushButton { border: 1px solid #3d5866; }")));
  EXPECT_EQ(qm::AppliedBuiltInSkin(), -1);  // no built-in skin is in force, none to remember
}

TEST_F(OpenSkinFileTest, CancelChangesNothingAndSaysNothing) {
  const AppLook before;
  // An empty answer from the dialog stands for a cancel.
  dialogs_.answer.clear();
  EXPECT_FALSE(qm::OpenSkinFile(nullptr));
  EXPECT_TRUE(messages_.shown.isEmpty());
  EXPECT_TRUE(SameLook(before, AppLook()));
  EXPECT_EQ(qm::AppliedBuiltInSkin(), 7);
}

TEST_F(OpenSkinFileTest, ABrokenFileIsNamedAndChangesNothing) {
  // Unbalanced braces in the style sheet: the palette part is fine, so only the sheet check can
  // refuse this file.
  const QByteArray badSheet = "[Skin]\r\nFormat=1\r\n[StyleSheet]\r\nQPushButton { color: red; \r\n}}} {\r\n";
  const struct {
    const char *name;
    QByteArray bytes;
    const char *reason;
  } cases[] = {
      {"坏皮肤.ini", "[Skin]\r\nFormat=1\r\n[Palette]\r\nWindow=#zzzzzz\r\n", "颜色"},
      {"broken.skn", QByteArray(20, '\x7f'), "压缩数据"},
      {"sheet.ini", badSheet, "样式表有语法错误"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder is shared across the loop, so it is cleared so that each case must show exactly
    // one message.
    messages_.shown.clear();
    const AppLook before;
    dialogs_.answer = File(QString::fromUtf8(c.name), c.bytes);
    EXPECT_FALSE(qm::OpenSkinFile(nullptr));
    ASSERT_EQ(messages_.shown.size(), 1);
    // The message names the file by its native-separator path.
    EXPECT_TRUE(messages_.shown[0].contains(QDir::toNativeSeparators(dialogs_.answer)))
        << messages_.shown[0].toStdString();
    EXPECT_TRUE(messages_.shown[0].contains(QString::fromUtf8(c.reason))) << messages_.shown[0].toStdString();
    EXPECT_TRUE(SameLook(before, AppLook()));
    EXPECT_EQ(qm::AppliedBuiltInSkin(), 7);
  }
}

// "打开皮肤文件…" in "选择皮肤": a good file is applied and ends the dialog with no built-in skin
// to remember; a broken one is refused while the dialog stays open.
TEST_F(OpenSkinFileTest, TheSelectSkinDialogOpensASkinFile) {
  // Registers a handler for the next modal window, then runs the dialog with skin 7 current and
  // returns its result. The handler clicks the open button and, if asked, cancels the dialog
  // afterwards.
  const auto run = [](bool thenCancel) {
    WhenModalAppears([thenCancel](QWidget *w) {
      auto *open = w->findChild<QPushButton *>(QStringLiteral("btnOpenFile"));
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(open->text(), QStringLiteral("打开皮肤文件…"));
      open->click();
      if (thenCancel) {
        // A refused file must leave the dialog open; only then is it rejected.
        EXPECT_TRUE(w->isVisible());
        qobject_cast<QDialog *>(w)->reject();
      }
    });
    return qm::SelectSkinDialog(nullptr, 7);
  };

  const AppLook before;
  dialogs_.answer =
      File(QStringLiteral("broken.ini"), "[Skin]\r\nFormat=1\r\n[Palette]\r\nWindow=#zzzzzz\r\n");
  // The cancel gives -1. Exactly one message names the broken file, and the look is unchanged.
  EXPECT_EQ(run(true), -1);
  ASSERT_EQ(messages_.shown.size(), 1);
  EXPECT_TRUE(SameLook(before, AppLook()));
  EXPECT_EQ(qm::AppliedBuiltInSkin(), 7);

  dialogs_.answer = File(QStringLiteral("own.ini"), Gbk(kOwnSkin));
  // The good file closes the dialog by itself. The dialog returns -1, while AppliedBuiltInSkin
  // also becomes -1.
  EXPECT_EQ(run(false), -1);  // the remembered built-in skin stays as it was
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  // The second request is the one from this run and uses the shared filter constant.
  EXPECT_EQ(dialogs_.asked[1].filter, QString::fromLatin1(qm::kSkinFileFilter));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x1b, 0x2a, 0x33));
  EXPECT_EQ(qm::AppliedBuiltInSkin(), -1);
  // No modal window is left open after the dialog ends.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace qmtest
