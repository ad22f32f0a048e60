// The SQLite functions the reads database calls, loading the shared library at the first call
// instead of at every start of the tool: linked in, SQLite's code and tables and the math library
// it needs cost every command a share of its start, while only read, watch and the db commands open
// the reads database. Linked into the tool ahead of the library, these definitions take the calls,
// and --as-needed leaves the library out of the tool's dependencies (as HidapiOnDemand.cpp does for
// hidapi). Without the library the database cannot be opened: sqlite3_open_v2 answers
// SQLITE_CANTOPEN and the commands report the database as not opened.
#include <sqlite3.h>

#include "OnDemandLibrary.h"

namespace {

const qmtool::OnDemandLibrary &Library() {
  static const qmtool::OnDemandLibrary library("libsqlite3.so.0");
  return library;
}

// The library's own function of the same name (declared by sqlite3.h), or null.
#define QM_SQLITE_FUNCTION(name) static const auto real = Library().Find<decltype(&::name)>(#name)

}  // namespace

extern "C" {

int sqlite3_open_v2(const char *filename, sqlite3 **db, int flags, const char *vfs) {
  QM_SQLITE_FUNCTION(sqlite3_open_v2);
  if (real) return real(filename, db, flags, vfs);
  *db = nullptr;
  return SQLITE_CANTOPEN;
}

int sqlite3_close_v2(sqlite3 *db) {
  QM_SQLITE_FUNCTION(sqlite3_close_v2);
  return real ? real(db) : SQLITE_OK;  // nothing was opened without the library
}

int sqlite3_extended_result_codes(sqlite3 *db, int on) {
  QM_SQLITE_FUNCTION(sqlite3_extended_result_codes);
  return real ? real(db, on) : SQLITE_MISUSE;
}

int sqlite3_busy_timeout(sqlite3 *db, int ms) {
  QM_SQLITE_FUNCTION(sqlite3_busy_timeout);
  return real ? real(db, ms) : SQLITE_MISUSE;
}

int sqlite3_file_control(sqlite3 *db, const char *name, int op, void *arg) {
  QM_SQLITE_FUNCTION(sqlite3_file_control);
  return real ? real(db, name, op, arg) : SQLITE_MISUSE;
}

int sqlite3_exec(sqlite3 *db, const char *sql, int (*callback)(void *, int, char **, char **), void *arg,
                 char **errmsg) {
  QM_SQLITE_FUNCTION(sqlite3_exec);
  return real ? real(db, sql, callback, arg, errmsg) : SQLITE_MISUSE;
}

void sqlite3_free(void *p) {
  QM_SQLITE_FUNCTION(sqlite3_free);
  if (real) real(p);
}

int sqlite3_errcode(sqlite3 *db) {
  QM_SQLITE_FUNCTION(sqlite3_errcode);
  return real ? real(db) : SQLITE_CANTOPEN;
}

int sqlite3_extended_errcode(sqlite3 *db) {
  QM_SQLITE_FUNCTION(sqlite3_extended_errcode);
  return real ? real(db) : SQLITE_CANTOPEN;
}

const char *sqlite3_errmsg(sqlite3 *db) {
  QM_SQLITE_FUNCTION(sqlite3_errmsg);
  return real ? real(db) : "the SQLite library (libsqlite3.so.0) could not be loaded";
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3 *db) {
  QM_SQLITE_FUNCTION(sqlite3_last_insert_rowid);
  return real ? real(db) : 0;
}

int sqlite3_changes(sqlite3 *db) {
  QM_SQLITE_FUNCTION(sqlite3_changes);
  return real ? real(db) : 0;
}

int sqlite3_prepare_v2(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **stmt, const char **tail) {
  QM_SQLITE_FUNCTION(sqlite3_prepare_v2);
  if (real) return real(db, sql, bytes, stmt, tail);
  *stmt = nullptr;
  return SQLITE_MISUSE;
}

int sqlite3_step(sqlite3_stmt *stmt) {
  QM_SQLITE_FUNCTION(sqlite3_step);
  return real ? real(stmt) : SQLITE_MISUSE;
}

int sqlite3_reset(sqlite3_stmt *stmt) {
  QM_SQLITE_FUNCTION(sqlite3_reset);
  return real ? real(stmt) : SQLITE_MISUSE;
}

int sqlite3_clear_bindings(sqlite3_stmt *stmt) {
  QM_SQLITE_FUNCTION(sqlite3_clear_bindings);
  return real ? real(stmt) : SQLITE_MISUSE;
}

int sqlite3_finalize(sqlite3_stmt *stmt) {
  QM_SQLITE_FUNCTION(sqlite3_finalize);
  return real ? real(stmt) : SQLITE_OK;
}

int sqlite3_bind_int64(sqlite3_stmt *stmt, int index, sqlite3_int64 value) {
  QM_SQLITE_FUNCTION(sqlite3_bind_int64);
  return real ? real(stmt, index, value) : SQLITE_MISUSE;
}

int sqlite3_bind_null(sqlite3_stmt *stmt, int index) {
  QM_SQLITE_FUNCTION(sqlite3_bind_null);
  return real ? real(stmt, index) : SQLITE_MISUSE;
}

int sqlite3_bind_text(sqlite3_stmt *stmt, int index, const char *text, int bytes,
                      void (*destructor)(void *)) {
  QM_SQLITE_FUNCTION(sqlite3_bind_text);
  return real ? real(stmt, index, text, bytes, destructor) : SQLITE_MISUSE;
}

int sqlite3_bind_blob(sqlite3_stmt *stmt, int index, const void *data, int bytes,
                      void (*destructor)(void *)) {
  QM_SQLITE_FUNCTION(sqlite3_bind_blob);
  return real ? real(stmt, index, data, bytes, destructor) : SQLITE_MISUSE;
}

int sqlite3_column_type(sqlite3_stmt *stmt, int column) {
  QM_SQLITE_FUNCTION(sqlite3_column_type);
  return real ? real(stmt, column) : SQLITE_NULL;
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt *stmt, int column) {
  QM_SQLITE_FUNCTION(sqlite3_column_int64);
  return real ? real(stmt, column) : 0;
}

const unsigned char *sqlite3_column_text(sqlite3_stmt *stmt, int column) {
  QM_SQLITE_FUNCTION(sqlite3_column_text);
  return real ? real(stmt, column) : nullptr;
}

const void *sqlite3_column_blob(sqlite3_stmt *stmt, int column) {
  QM_SQLITE_FUNCTION(sqlite3_column_blob);
  return real ? real(stmt, column) : nullptr;
}

int sqlite3_column_bytes(sqlite3_stmt *stmt, int column) {
  QM_SQLITE_FUNCTION(sqlite3_column_bytes);
  return real ? real(stmt, column) : 0;
}

}  // extern "C"
