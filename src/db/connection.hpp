// The database connection used by the converter, its tests, the fuzz target
// and the benchmark tools alike: open flags, SpatiaLite's functions and the
// page cache are set in one place.
#pragma once

#include <sqlite3.h>

#include <string>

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

// Process-wide settings, before the first connection: nothing reads SQLite's
// memory statistics, and keeping them costs a mutex per allocation.
inline void configure_library() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

// One owned connection with the SpatiaLite functions registered on it.
// Closing it discards any transaction a failed stage left open.
class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path` (":memory:" for a private in-memory database), creating it
  // when missing unless `read_only`; registers SpatiaLite's functions and
  // sets the loading page cache. Returns SQLite's result code; on failure
  // message() says why and the connection stays closed.
  int open(const char* path, bool read_only = false);
  void close();

  // Takes the run's hold on the database file: an exclusive advisory lock
  // (flock, apart from SQLite's own locks) kept until close(), so that
  // another run never removes or writes a database this one is building or
  // reading, and waits once for a write lock another program may hold. False
  // (after printing `SQL error: database is locked`) when either is taken.
  bool hold_for_run(const char* path);
  // True while `path` still names the file held by hold_for_run().
  bool still_at(const char* path) const;

  // Sets the page cache to `kib` KiB.
  void set_page_cache(int kib);

  // The engine's message for a failed open.
  const char* message() const { return message_.c_str(); }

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
