#pragma once
// The bench's reads database at start: its name from the options, the file opened beside the day's
// files, and the day files of earlier runs imported once.
#include <memory>
#include <string>

#include "database/ReadsDatabase.h"

class QWidget;

namespace qm {

// The bench's name (UTF-8): "[Database] Bench=" in Options.ini, or the computer's host name.
std::string BenchName(const std::string &optionsPath);

struct OpenedReadsDatabase {
  std::unique_ptr<db::ReadsDatabase> database;  // nullptr when it could not be opened
  std::string error;                            // UTF-8, why not
};
// Opens "<dataDir>/QM-738 Records/reads.db", creating it when missing.
OpenedReadsDatabase OpenBenchReadsDatabase(const std::string &dataDir);

// Imports the day files of "<dataDir>/QM-738 Records" that are not in the database yet, with a
// cancellable progress window when it takes a while (days already imported are skipped, so a
// cancelled import goes on at the next start). Returns a line for the status bar, empty when
// nothing was imported.
std::string ImportEarlierDayFiles(QWidget *parent, db::ReadsDatabase &database, const std::string &dataDir,
                                  const std::string &bench);

}  // namespace qm
