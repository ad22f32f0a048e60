/*
 * Tests the dialog layer in three parts: turning Windows-style filter strings into Qt filters,
 * swapping the MessageService and FileDialogs singletons for fakes, and driving the default
 * implementations through real modal dialogs. Each default call blocks until its box or dialog
 * closes. So WhenModalAppears is armed just before the call, and its callback inspects the widget
 * and answers it from inside that call.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "support/ModalHelpers.h"

namespace {

using qm::FileDialogOptions;
using qm::FileDialogs;
using qm::MessageService;

// Descriptions and patterns alternate. In these cases '*.*' becomes '*', semicolon-separated
// patterns become space-separated in parentheses after a bare description, a pair with an empty
// description keeps only its pattern, and a pair with an empty pattern or a trailing description
// without a pattern is dropped.
TEST(FileDialogsTest, WindowsFiltersBecomeQtFilters) {
  const struct {
    QString windows, qt;
  } cases[] = {
      {QStringLiteral("QM-738 文件(*.TRF738)|*.TRF738|All Files(*.*)|*.*"),
       QStringLiteral("QM-738 文件(*.TRF738);;All Files(*)")},
      {"Print Files(*.PNT)|*.PNT|All files(*.*)|*.*", "Print Files(*.PNT);;All files(*)"},
      {"Compressed skin (*.skn)|*.skn|UnCompressed skin (*.ini)|*.ini",
       "Compressed skin (*.skn);;UnCompressed skin (*.ini)"},
      {"Pictures|*.bmp;*.jpg; *.png", "Pictures (*.bmp *.jpg *.png)"},
      {"|*.x", "*.x"},
      {"Dangling description", ""},
      {"No patterns||Text(*.txt)|*.txt|", "Text(*.txt)"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(qm::QtFilterFromWindows(c.windows), c.qt) << c.windows.toStdString();
}

// Records each call as a tagged string and answers questions with `answer`, so order and arguments
// can be checked without showing a window.
class RecordingMessages : public MessageService {
 public:
  void Info(QWidget *, const QString &text) override { shown << "info:" + text; }
  bool Question(QWidget *, const QString &text) override {
    shown << "question:" + text;
    return answer;
  }
  void PlainInfo(const QString &title, const QString &text) override {
    shown << "plain:" + title + ":" + text;
  }
  QStringList shown;
  bool answer = true;
};

// Each method echoes one option, so the result shows which option reached which method.
class FixedDialogs : public FileDialogs {
 public:
  QString OpenFileName(QWidget *, const FileDialogOptions &o) override { return "open:" + o.filter; }
  QString SaveFileName(QWidget *, const FileDialogOptions &o) override { return "save:" + o.defaultSuffix; }
};

TEST(MessageServiceTest, ReplacementReceivesEveryCallUntilRestored) {
  MessageService &original = MessageService::Instance();
  RecordingMessages fake;
  // Replace is given a pointer to a local fake that must outlive its use. Passing nullptr restores
  // the instance that was there before, as the check after it shows.
  MessageService::Replace(&fake);
  EXPECT_EQ(&MessageService::Instance(), &fake);
  MessageService::Instance().Info(nullptr, QStringLiteral("仪器已连接"));
  fake.answer = false;
  EXPECT_FALSE(MessageService::Instance().Question(nullptr, "q?"));
  MessageService::Instance().PlainInfo("T", "p");
  EXPECT_EQ(fake.shown, QStringList({QStringLiteral("info:仪器已连接"), "question:q?", "plain:T:p"}));
  MessageService::Replace(nullptr);
  EXPECT_EQ(&MessageService::Instance(), &original);

  FileDialogs &originalDialogs = FileDialogs::Instance();
  FixedDialogs dialogs;
  FileDialogs::Replace(&dialogs);
  // The echoes show that the second and third members of the braced options are the filter and the
  // default suffix.
  EXPECT_EQ(FileDialogs::Instance().OpenFileName(nullptr, {"t", "f", ".X"}), "open:f");
  EXPECT_EQ(FileDialogs::Instance().SaveFileName(nullptr, {"t", "f", ".X"}), "save:.X");
  FileDialogs::Replace(nullptr);
  EXPECT_EQ(&FileDialogs::Instance(), &originalDialogs);
}

// Clicks `button` of the next message box after checking its title, icon and text.
void AnswerNextBox(QMessageBox::StandardButton button, const QString &text,
                   QMessageBox::StandardButtons buttons) {
  // Runs when the box opens modally, so it answers from inside the blocking Info or Question call
  // that follows the arming.
  WhenModalAppears([=](QWidget *w) {
    auto *box = qobject_cast<QMessageBox *>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "QM-738");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->text(), text);
    EXPECT_EQ(box->standardButtons(), buttons);
    // Wide enough that a window manager's title bar (icon, title, three buttons) shows "QM-738"
    // whole also above a short text: about 240 pixels, measured under openbox.
    EXPECT_GE(box->width(), 240);
    // Clicking the wanted button closes the box, and the call that opened it returns that answer.
    box->button(button)->click();
  });
}

// Each arming handles one box, so every call gets its own AnswerNextBox just before it.
TEST(MessageServiceTest, DefaultBoxesShowTheTextAndReturnTheAnswer) {
  MessageService &messages = MessageService::Instance();
  AnswerNextBox(QMessageBox::Ok, QStringLiteral("读卡完成"), QMessageBox::Ok);
  messages.Info(nullptr, QStringLiteral("读卡完成"));
  AnswerNextBox(QMessageBox::Yes, "Update?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(messages.Question(nullptr, "Update?"));
  AnswerNextBox(QMessageBox::No, "Update?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_FALSE(messages.Question(nullptr, "Update?"));
}

// Types `path`'s file name into the next file dialog, in `path`'s folder, and accepts it, or
// cancels when path is empty.
void AnswerNextFileDialog(const QString &path, QStringList *filters = nullptr) {
  WhenModalAppears([=](QWidget *w) {
    auto *dialog = qobject_cast<QFileDialog *>(w);
    ASSERT_NE(dialog, nullptr);
    if (filters) *filters = dialog->nameFilters();
    if (path.isEmpty()) {
      dialog->reject();
      return;
    }
    const QFileInfo info(path);
    // The folder is set first so that the bare file name typed next resolves inside it.
    dialog->setDirectory(info.absolutePath());
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(info.fileName());
    // Accept is queued so that it runs from the dialog's own event loop after this callback has
    // returned.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
}

TEST(FileDialogsTest, DefaultDialogsAddTheSuffixAndAcceptNewNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FileDialogs &dialogs = FileDialogs::Instance();
  // The fourth member is the overwrite confirmation flag, which the t.PNT case below turns off.
  const FileDialogOptions result{"Save", "QM-738 文件(*.TRF738)|*.TRF738|All Files(*.*)|*.*", ".TRF738",
                                 true};

  QStringList filters;
  AnswerNextFileDialog(dir.filePath("result"), &filters);
  // A typed name without an extension gets the default suffix, so 'result' comes back as
  // 'result.TRF738'. The filter string also reaches the dialog already converted to Qt form.
  EXPECT_EQ(dialogs.SaveFileName(nullptr, result), dir.filePath("result.TRF738"));
  EXPECT_EQ(filters, QStringList({QStringLiteral("QM-738 文件(*.TRF738)"), "All Files(*)"}));

  AnswerNextFileDialog(dir.filePath("named.bin"));
  // 'named.bin' already has an extension and is returned unchanged.
  EXPECT_EQ(dialogs.SaveFileName(nullptr, result), dir.filePath("named.bin"));

  // An existing file without overwrite confirmation: no question, the name comes back.
  QFile existing(dir.filePath("t.PNT"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  AnswerNextFileDialog(dir.filePath("t.PNT"));
  // Here the suffix is given without a dot, and the typed name already ends in it, so nothing is
  // added.
  EXPECT_EQ(dialogs.SaveFileName(nullptr, {"", "Print Files(*.PNT)|*.PNT", "PNT", false}),
            dir.filePath("t.PNT"));

  // The open dialog takes a name that does not exist.
  AnswerNextFileDialog(dir.filePath("missing"));
  // The dotted suffix is appended once, so 'missing' becomes 'missing.PNT' even though no such
  // file exists.
  EXPECT_EQ(dialogs.OpenFileName(nullptr, {"", "Print Files(*.PNT)|*.PNT", ".PNT", true}),
            dir.filePath("missing.PNT"));

  AnswerNextFileDialog(QString());
  // A cancelled dialog yields an empty string.
  EXPECT_TRUE(dialogs.OpenFileName(nullptr, result).isEmpty());
}

}  // namespace
