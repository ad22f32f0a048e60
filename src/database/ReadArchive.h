#pragma once
// What the read path needs from a reads database: store each read durably and tell whether its
// serial number was seen before. The reading core calls it (after the read is shown and the day's
// files are written); ReadsDatabase implements it for the bench's own SQLite file, and a line
// mode can wrap that with a shared server whose answers arrive later as notes.
#include <optional>
#include <string>

#include "database/StoredRead.h"

namespace qm::db {

struct ArchiveOutcome {
  bool stored = false;             // the row is on disk
  std::string error;               // UTF-8, why not (for the status bar); empty when stored
  std::optional<SeenBefore> seen;  // the look-up of the read's ASN; nullopt when it failed
};

class ReadArchive {
 public:
  virtual ~ReadArchive() = default;
  // Stores the read (durably: on disk when this returns) and looks up the earlier reads of its
  // ASN. Never throws; a failure is in the outcome and the read's day files are unaffected.
  virtual ArchiveOutcome Archive(const StoredRead &read) = 0;
  // A label was printed for the read `id` at `utcMs`. False when it could not be written.
  virtual bool MarkPrinted(const std::string &id, int64_t utcMs) = 0;
};

}  // namespace qm::db
