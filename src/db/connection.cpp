// sqlite3.h must precede the SpatiaLite headers, which use its types.
#include "db/connection.hpp"

#include <spatialite.h>

#include <string>

namespace vetrix::db {

int Connection::open(const char* path, bool read_only) {
  // Process-wide, so only before SQLite initializes: at the first open.
  static const int journal_spill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpillBytes);
  (void)journal_spill;
  close();
  // The converter is single-threaded: the connection needs no mutex of its own.
  const int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path, &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle, when SQLite made one, holds the precise message.
    message_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    return rc;
  }
  spatialite_ = spatialite_alloc_connection();
  spatialite_init_ex(db_, spatialite_, 0);
  set_page_cache(kLoadPageCacheKiB);
  return SQLITE_OK;
}

void Connection::close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  if (spatialite_) spatialite_cleanup_ex(spatialite_);
  spatialite_ = nullptr;
}

void Connection::set_page_cache(int kib) {
  const std::string pragma = "PRAGMA cache_size = -" + std::to_string(kib);
  sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace vetrix::db
