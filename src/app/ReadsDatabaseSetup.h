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

// Imports the day files of "<dataDir>/QM-738 Records" that are not in the database yet, with a
// cancellable progress window when it takes a while (days already imported are skipped, so a
// cancelled import goes on at the next start). Returns a line for the status bar, empty when
// nothing was imported.
std::string ImportEarlierDayFiles(QWidget *parent, db::ReadsDatabase &database, const std::string &dataDir,
                                  const std::string &bench);

}  // namespace qm
