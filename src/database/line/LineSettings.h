#pragma once
// The bench's database settings in Options.ini, section [Database]: the mode (the bench's own
// database alone, or also a line's shared server), where the server is, and the bench's name.
// Texts are stored as GBK like the rest of the file. No password is ever read or written here:
// libpq takes it from PostgreSQL's password file or service file.
#include <string>

#include "database/line/PgConnection.h"

namespace qm::db {

struct LineSettings {
  bool lineMode = false;  // also send to and look up on the shared server
  PgSettings server;      // host, port, database, user, sslmode
  std::string bench;      // UTF-8; empty: the computer's host name

  bool operator==(const LineSettings &other) const;
};

LineSettings LoadLineSettings(const std::string &optionsPath);
// Writes the keys above into the file, keeping every other line; false when it cannot be saved.
bool SaveLineSettings(const std::string &optionsPath, const LineSettings &settings);

}  // namespace qm::db
