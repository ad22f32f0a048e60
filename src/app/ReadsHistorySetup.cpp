#include "app/ReadsHistorySetup.h"

#include <QPointer>

#include "app/ReadsDatabaseSetup.h"
#include "app/TfmMain.h"
#include "database/ReadsDatabase.h"
#include "database/ui/TfmReadsHistory.h"
#include "labels/ui/TfmPrintPreview.h"
#include "platform/ui/MessageService.h"
#include "reading/ReadArchiving.h"

namespace qm {

void ConnectReadsHistory(TfmMain &fmMain, TfmPrintPreview &fmPrintPreview, const std::string &dataDir) {
  fmMain.SetHistoryOpener(
      [&fmMain, &fmPrintPreview, dataDir, window = QPointer<TfmReadsHistory>()]() mutable {
        if (!window) {
          std::string error;
          // Its own connection; the open may upgrade the file or count its bytes again (rows of an
          // older program), off the window's thread with a busy window when it takes a while.
          std::unique_ptr<db::ReadsDatabase> database =
              OpenReadsDatabaseShowingWait(&fmMain, db::ReadsDatabase::DefaultPath(dataDir), error);
          if (!database) {
            MessageService::Instance().Info(
                &fmMain, QStringLiteral("无法打开读码数据库：") + QString::fromStdString(error));
            return;
          }
          window = new TfmReadsHistory(std::move(database), &fmMain);
          window->SetReadShower([&fmMain](const db::StoredRead &read) {
            // The stored record through the reading core, as when it was read; nothing is recorded.
            fmMain.Dispatcher().ShowResult(RecordOf(read));
            fmMain.ShowStatusNote(
                QStringLiteral("读码历史：%1  %2")
                    .arg(QString::fromStdString(read.LocalDateTimeText()), QString::fromStdString(read.asn)));
          });
          window->SetReprinter([&fmPrintPreview](const std::string &asn, const std::string &shortSerial) {
            return fmPrintPreview.ReprintLabel(asn, shortSerial);
          });
        }
        window->show();
        window->raise();
        window->activateWindow();
      });
}

}  // namespace qm
