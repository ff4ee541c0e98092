// The database connection used by the converter, its tests, the fuzz target
// and the benchmark tools alike: open flags, SpatiaLite's functions and the
// page cache are set in one place.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "db/db.hpp"

namespace vetrix::db {

// Page cache of the loading and derived stages, in KiB: 8 MB keeps the pages
// that the service-day inserts touch in memory instead of re-reading them
// from the file, and bounds memory whatever the size of the document.
constexpr int kLoadPageCacheKiB = 8192;
// SQLite's default (2 MB): the export only reads, and its sorters size their
// buffers from the page cache, so memory stays flat.
constexpr int kExportPageCacheKiB = 2000;

// Statement journals (the pages a statement changes, kept to undo it alone)
// stay in memory (-1: never spilled to a file). The loader's inserts into
// tables with spatial indexes each journal the few pages they change, but an
// R*Tree rebalancing can change more than SQLite's default threshold of
// 64 KiB; past it the journal moved to a temporary file for the rest of the
// transaction, and every later row paid a dozen system calls. No statement
// of the converter changes more than a handful of pages that existed before
// it, and the in-memory journal grows in 1 KiB chunks as it needs them. Set
// by the first Connection::open of the process, for every program that uses
// the connection (the converter, its tests, the benchmark's bounds).
constexpr int kStatementJournalSpillBytes = -1;

// How many virtual machine steps a statement runs between two looks at
// whether the run was asked to stop.
constexpr int kInterruptCheckSteps = 1000;

// Process-wide settings, before the first connection: nothing reads SQLite's
// memory statistics, and keeping them costs a mutex per allocation.
inline void configure_library() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

// One owned connection with the SpatiaLite functions registered on it: what
// the stages run their statements through (exec, prepare) and ask after a
// failure (last_error). Failures are said on the diagnostics channel.
// Closing it discards any transaction a failed stage left open.
class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // How the database is opened.
  enum class Access : std::uint8_t {
    read_write,  // created when missing
    read_only,
  };
  // Which functions the connection has besides SQLite's own.
  enum class Functions : std::uint8_t {
    spatialite,  // SpatiaLite's, as every stage needs
    plain,       // none: a plain SQLite connection, which the tests use to see the set-up fail
  };

  // Opens `path` (":memory:" for a private in-memory database) as `access`
  // says, registers `functions` and sets the loading page cache. Returns
  // SQLite's result code; on failure last_error() says why and the
  // connection stays closed.
  int open(const char* path, Access access = Access::read_write, Functions functions = Functions::spatialite);
  void close();

  // Takes the run's hold on the database file: an exclusive advisory lock
  // (flock, apart from SQLite's own locks) kept until close(), so that
  // another run never removes or writes a database this one is building or
  // reading, and waits once for a write lock another program may hold. False
  // (after printing `SQL error: database is locked`) when either is taken.
  // `held`, when given, is a descriptor of the file on which the caller
  // already holds that lock (a file made and locked at once): the connection
  // takes it over.
  bool hold_for_run(const char* path, int held = -1);
  // The same for a run that only reads the database (its exports): a shared
  // advisory lock, so that another run's --overwrite never removes it while
  // it is read; several readers may share it.
  bool hold_for_reading(const char* path);
  // True while `path` still names the file held by hold_for_run().
  bool still_at(const char* path) const;

  // Sets the page cache to `kib` KiB.
  void set_page_cache(int kib);

  // Runs one statement directly; false after saying the engine's message
  // (`SQL error: …`, or the message `id` names).
  bool exec(const char* sql, diag::Id id = diag::Id::sql_error) const { return db::exec(db_, sql, id); }
  // Prepares `sql` into `statement`; false after saying the engine's message.
  bool prepare(Statement& statement, const char* sql) const { return statement.prepare(db_, sql); }
  // True while a transaction is open; rolls it back without a message.
  bool in_transaction() const { return db::in_transaction(db_); }
  void rollback_if_open() const { db::rollback_if_open(db_); }

  // The engine's message for the last failure: of the open when it failed,
  // else of the last statement that failed on the connection.
  const char* last_error() const { return db_ ? sqlite3_errmsg(db_) : message_.c_str(); }

  sqlite3* get() const { return db_; }
  operator sqlite3*() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
  void* spatialite_ = nullptr;
  int hold_fd_ = -1;
  std::string message_;
};

}  // namespace vetrix::db
