/*
 * Runs SQL and puts the engine's message on the diagnostics channel when it fails. The text
 * belongs to the connection, so it is reported before a finalize or reset. After a failed write,
 * the result code and transaction state tell whether to go on.
 */
#include "db/db.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vetrix::db {

void print_error(sqlite3* db) { diag::channel().database_error(sqlite3_errmsg(db)); }

bool exec(sqlite3* db, const char* sql, diag::Id id) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // The message can be null when memory ran out, hence the fallback.
  diag::channel().database_error(message ? message : sqlite3_errmsg(db), id);
  sqlite3_free(message);
  return false;
}

std::string sql_printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  char* text = sqlite3_vmprintf(format, args);
  va_end(args);
  // A null result, as when memory runs out, becomes an empty string.
  std::string out = text ? text : "";
  sqlite3_free(text);
  return out;
}

bool Statement::prepare(sqlite3* db, const char* sql) {
  // Preparing overwrites the handle, so an earlier statement would leak.
  finalize();
  if (sqlite3_prepare_v2(db, sql, static_cast<int>(std::strlen(sql)), &stmt_, nullptr) == SQLITE_OK) return true;
  print_error(db);
  finalize();
  return false;
}

bool is_engine_failure(int rc) {
  // The low byte is the primary code: SQLITE_IOERR_WRITE (778) gives 10, SQLITE_IOERR.
  switch (rc & 0xff) {
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

bool writing_must_stop(sqlite3* db, Transaction before) {
  // Reads the latest error code, so ask before running anything else on the connection.
  return (before == Transaction::open && !in_transaction(db)) || is_engine_failure(sqlite3_extended_errcode(db));
}

bool Statement::execute(const char* preface, std::string* failed_row) {
  const bool ok = step_succeeded(last_rc_ = sqlite3_step(stmt_));
  // The message belongs to the failed step; print it before the reset.
  if (!ok) {
    if (preface) diag::channel().say<diag::Id::relayed>(preface);
    print_error(sqlite3_db_handle(stmt_));
    if (failed_row) {
      // Needs the bindings, so it precedes rebind().
      char* sql = sqlite3_expanded_sql(stmt_);
      failed_row->assign(sql ? sql : "");
      sqlite3_free(sql);
    }
  }
  rebind();
  return ok;
}

bool ResultTable::query(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_get_table(db, sql, &result_, &rows_, &cols_, &message) == SQLITE_OK) return true;
  diag::channel().database_error(message ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  result_ = nullptr;
  // Loops over rows() then do nothing.
  rows_ = cols_ = 0;
  return false;
}

}  // namespace vetrix::db
