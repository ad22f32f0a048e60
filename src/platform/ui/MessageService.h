#pragma once
// The one object through which every message box of the program goes (it stands in for the
// skinned message component spSkinMessage1). Tests install a recording fake with Replace().
#include <QString>

class QWidget;

namespace qm {

class MessageService {
 public:
  virtual ~MessageService() = default;
  // An information box titled "QM-738" with one OK button; returns when it is closed.
  virtual void Info(QWidget *parent, const QString &text);
  // An information box titled "QM-738" with the buttons Yes and No; true for Yes.
  virtual bool Question(QWidget *parent, const QString &text);
  // The plain system box, without a parent window (for messages shown before any window exists).
  virtual void PlainInfo(const QString &title, const QString &text);

  static MessageService &Instance();
  // Installs a replacement (not owned; it must outlive its use); nullptr restores the default.
  static void Replace(MessageService *service);
};

}  // namespace qm
