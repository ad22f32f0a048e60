/*
 * Test fixture for the print layouts window, loaded with the factory block at row 0. The message
 * service and file dialogs are replaced with recording and scripted fakes before the window is
 * made, and restored to null only after it is destroyed. Tests set `dialogs_.answer` before a
 * click, then read `messages_.shown` and `dialogs_.asked`. Helpers find widgets by object name and
 * act on them as a user would.
 */
#pragma once
// The print layouts window on the offscreen platform with the virtual instrument's factory layouts,
// message boxes recorded and file dialogs answered from a script.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "instrument/SampleData.h"
#include "layouts/PrintLayout.h"
#include "layouts/ui/TfmSettings.h"
#include "platform/Gbk.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageService.h"
#include "support/RecordingMessages.h"

namespace qmtest {

// Answers every file dialog with `answer` (empty: cancelled) and records what it was asked.
class ScriptedFileDialogs : public qm::FileDialogs {
 public:
  // One record per dialog call: `save` is true for SaveFileName and false for OpenFileName.
  struct Asked {
    bool save = false;
    qm::FileDialogOptions options;
  };
  QString OpenFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked.push_back({false, o});
    return answer;
  }
  QString SaveFileName(QWidget *, const qm::FileDialogOptions &o) override {
    asked.push_back({true, o});
    return answer;
  }
  // Returned for every call until a test changes it, so one answer serves several dialogs in a
  // row.
  QString answer;
  std::vector<Asked> asked;
};

// Parses the virtual instrument's factory layout bytes into a block.
inline qm::PrintLayoutBlock FactoryBlock() {
  return qm::PrintLayoutBlock::FromBytes(qm::instrument::FactoryLayoutBlock());
}

class SettingsWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qm::MessageService::Replace(&messages_);
    qm::FileDialogs::Replace(&dialogs_);
    window_ = std::make_unique<qm::TfmSettings>();
    window_->LoadBlock(factory_, 0);
    window_->show();
  }
  void TearDown() override {
    // The window is destroyed first, while the fakes it used are still installed.
    window_.reset();
    qm::MessageService::Replace(nullptr);
    qm::FileDialogs::Replace(nullptr);
  }

  template <typename T = QWidget>
  T *Child(const char *name) {
    T *w = window_->findChild<T *>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT: a missing widget fails the test but still returns null, so
    // callers must check it.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // A user's click: only on a button that is shown and enabled.
  void Click(const char *name) {
    QPushButton *b = Child<QPushButton>(name);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name << " is not offered";
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTableWidget *list = Child<QTableWidget>("ListView3");
    // Column 1 is the name column; the click lands on the centre of that cell, in viewport
    // coordinates.
    const QRect cell = list->visualItemRect(list->item(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
  }
  // Sets the text directly, with no key presses.
  void Type(const char *field, const QString &text) { Child<QLineEdit>(field)->setText(text); }
  QString Text(const char *field) { return Child<QLineEdit>(field)->text(); }
  QString Path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QStringList RowNames() {
    QTableWidget *list = Child<QTableWidget>("ListView3");
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row) names << list->item(row, 1)->text();
    return names;
  }
  int ListSelection() {
    const QModelIndexList rows = Child<QTableWidget>("ListView3")->selectionModel()->selectedRows();
    // Gives -1 when no row or several rows are selected.
    return rows.size() == 1 ? rows.first().row() : -1;
  }

  QTemporaryDir dir_;
  RecordingMessages messages_;
  ScriptedFileDialogs dialogs_;
  // The unchanged factory block that tests compare the window's block against.
  const qm::PrintLayoutBlock factory_ = FactoryBlock();
  std::unique_ptr<qm::TfmSettings> window_;
};

}  // namespace qmtest
