#pragma once
// The bench's reads database at start: its name from the options, the file opened beside the day's
// files, and the day files of earlier runs imported once.
#include <memory>
#include <string>

#include "database/BenchDatabase.h"
#include "database/ReadsDatabase.h"

class QWidget;

namespace qm {

// The bench's name and its database file, opened as qm738-tool opens them (database/BenchDatabase.h).
using db::BenchName;
using db::OpenBenchReadsDatabase;
using db::OpenedReadsDatabase;

// Opens the bench's database (OpenBenchReadsDatabase) on a worker thread while the window's thread
// goes on drawing. When the file has an older schema, which the open brings up to date in one
// transaction (minutes for millions of reads), a busy window over `parent` says so at once, with the
// time spent; an open that takes longer than a moment for another reason gets one too. It cannot
// be cancelled: stopping the transaction would throw away all its work, to be done again at the
// next start, and the program would meanwhile run without the database. User input waits until
// the open is done.
OpenedReadsDatabase OpenBenchReadsDatabaseShowingWait(QWidget *parent, const std::string &dataDir);
// The same for any reads database file (db::ReadsDatabase::Open).
std::unique_ptr<db::ReadsDatabase> OpenReadsDatabaseShowingWait(QWidget *parent, const std::string &path,
                                                                std::string &error);

// Imports the day files of "<dataDir>/QM-738 Records" that are not in the database yet, with a
// cancellable progress window when it takes a while (days already imported are skipped, so a
// cancelled import goes on at the next start). Returns a line for the status bar, empty when
// nothing was imported.
std::string ImportEarlierDayFiles(QWidget *parent, db::ReadsDatabase &database, const std::string &dataDir,
                                  const std::string &bench);

}  // namespace qm
