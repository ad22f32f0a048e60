#pragma once
// The wait cursor over the whole application while a slow step (a page of reads, an export, a
// print job) runs on the user-interface thread; restored when the scope ends, also by an exception.
#include <QApplication>

namespace qm {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

}  // namespace qm
