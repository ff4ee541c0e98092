// sqlite3.h must precede the SpatiaLite headers, which use its types.
#include "db/connection.hpp"

#include "context/interrupt.hpp"
#include "context/progress.hpp"
#include "context/diagnostics.hpp"

#include "db/db.hpp"

#include <spatialite.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vetrix::db {

int Connection::open(const char* path, Access access, Functions functions) {
  // Process-wide, so only before SQLite initializes: at the first open.
  static const int journal_spill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpillBytes);
  (void)journal_spill;
  close();
  // A connection is only ever used by one thread at a time: it needs no mutex of its own.
  const int flags =
      (access == Access::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
      SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path, &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle, when SQLite made one, holds the precise message.
    message_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    return rc;
  }
  if (functions == Functions::spatialite) {
    spatialite_ = spatialite_alloc_connection();
    spatialite_init_ex(db_, spatialite_, 0);
  }
  set_page_cache(kLoadPageCacheKiB);
  // A run asked to stop (SIGINT, ...) ends the statement under way and
  // every later one, so that a long query does not hold the run up.
  // The same handler keeps the status line of a long statement going.
  sqlite3_progress_handler(
      db_, kInterruptCheckSteps,
      [](void*) {
        progress::tick();
        return interrupt::requested() != 0 ? 1 : 0;
      },
      nullptr);
  return SQLITE_OK;
}

void Connection::close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  if (spatialite_) spatialite_cleanup_ex(spatialite_);
  spatialite_ = nullptr;
  // Only after SQLite has closed its own descriptor: closing another one of
  // the same file drops the process's POSIX locks on it.
  if (hold_fd_ >= 0) ::close(hold_fd_);
  hold_fd_ = -1;
}

bool Connection::hold_for_run(const char* path, int already) {
  hold_fd_ = already >= 0 ? already : ::open(path, O_RDONLY | O_CLOEXEC);
  const bool held = hold_fd_ >= 0 && (already >= 0 || ::flock(hold_fd_, LOCK_EX | LOCK_NB) == 0);
  // One wait (SQLite's busy timeout) for a program that holds a write lock,
  // instead of one per statement of the set-up.
  if (!held) {
    diag::channel().database_error(sqlite3_errstr(SQLITE_BUSY));
    return false;
  }
  // An empty file holds no database yet: taking a write lock on it would
  // write a journal, and the set-up's first statement takes one anyway.
  struct stat st;
  if (::fstat(hold_fd_, &st) != 0 || st.st_size == 0) return true;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    print_error(db_);
    return false;
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

bool Connection::hold_for_reading(const char* path) {
  hold_fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (hold_fd_ >= 0 && ::flock(hold_fd_, LOCK_SH | LOCK_NB) == 0) return true;
  diag::channel().database_error(sqlite3_errstr(SQLITE_BUSY));
  return false;
}

bool Connection::still_at(const char* path) const {
  struct stat held, named;
  return hold_fd_ >= 0 && ::fstat(hold_fd_, &held) == 0 && ::stat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void Connection::set_page_cache(int kib) {
  const std::string pragma = "PRAGMA cache_size = -" + std::to_string(kib);
  sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace vetrix::db
