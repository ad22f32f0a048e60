#pragma once
// The bench's reads database as every program opens it: the bench's name from the options, and the
// file "<dataDir>/QM-738 Records/reads.db" beside the day's files. The window and qm738-tool both
// open it here.
#include <memory>
#include <string>

#include "database/ReadsDatabase.h"

namespace qm::db {

// This computer's host name (UTF-8); empty when the system does not say.
std::string HostName();

// The bench's name (UTF-8): "[Database] Bench=" in the options file, or the computer's host name.
std::string BenchName(const std::string &optionsPath);

struct OpenedReadsDatabase {
  std::unique_ptr<ReadsDatabase> database;  // nullptr when it could not be opened
  std::string error;                        // UTF-8, why not
  bool created = false;                     // the file did not exist before
};
// Opens "<dataDir>/QM-738 Records/reads.db", creating it when missing.
OpenedReadsDatabase OpenBenchReadsDatabase(const std::string &dataDir);

}  // namespace qm::db
