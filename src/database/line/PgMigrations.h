#pragma once
// The shared server's migrations as the program carries them: the files of data/sql/migrations,
// built into the program (PgMigrations.cpp is generated from them).
#include <span>

namespace qm::db {

struct PgMigration {
  int version;      // the number the file starts with
  const char *sql;  // the whole file
};

// In order of version, 1, 2, ...
std::span<const PgMigration> PgMigrations();

}  // namespace qm::db
