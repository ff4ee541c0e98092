// Thin owning wrappers over SQLite statements and result tables: binding,
// stepping, typed readers of the current row, one row loop. This is the one
// place that reports database failures (`SQL error: …` on the diagnostics channel).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "context/diagnostics.hpp"

namespace vetrix::db {

// Says the connection's current error message as a database failure on the
// diagnostics channel (`SQL error: MESSAGE`).
void print_error(sqlite3* db);

// The connection's message for its last failure.
inline const char* message(sqlite3* db) { return sqlite3_errmsg(db); }

// Runs one statement directly. On failure says the engine's message as a
// database failure (`id` the message that names it: `SQL error: ` unless
// told otherwise), releases it and returns false.
bool exec(sqlite3* db, const char* sql, diag::Id id = diag::Id::sql_error);

// A text formatted by SQLite's own printf, as the SQL function printf()
// formats it (the same digits for a real number as a query would give).
[[gnu::format(printf, 1, 2)]] std::string sql_printf(const char* format, ...);

// True while the connection holds an open transaction. SQLite ends a
// transaction by itself on some failures (a full disk, an I/O error, out of
// memory); after such a failure this turns false.
inline bool in_transaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

// Rolls back the transaction the connection holds, if any, without a message
// (it is being given up after a failure that has been reported).
inline void rollback_if_open(sqlite3* db) {
  if (in_transaction(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// True for the result codes that tell of the engine or the machine failing
// (a full disk, an I/O error, out of memory, a damaged or locked file) rather
// than of a row or statement the database refused.
bool is_engine_failure(int rc);

// Whether the failed statement ran inside a transaction.
enum class Transaction : std::uint8_t { none, open };

// True when the last failure on `db` means the writing must stop: an engine
// failure, or a transaction that was open and that SQLite has ended by itself.
bool writing_must_stop(sqlite3* db, Transaction before);

// A BLOB column value: valid only until the row's statement is stepped,
// reset or finalized.
struct BlobView {
  const unsigned char* data = nullptr;
  int size = 0;
};

// The current row of a stepped statement. Its views stay valid only until the
// statement is stepped again, reset or finalized.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int type(int col) const { return sqlite3_column_type(stmt_, col); }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  // The value as text; SQL NULL reads as empty.
  std::string_view text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    if (!t) return {};
    return {reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
  }
  // The value as a NUL-terminated text, or null for SQL NULL.
  const char* c_text(int col) const { return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col)); }
  // The value when it is a BLOB; empty (null data) for any other type.
  BlobView blob(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB) return {};
    return {static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, col)), sqlite3_column_bytes(stmt_, col)};
  }
  int columns() const { return sqlite3_column_count(stmt_); }

 private:
  sqlite3_stmt* stmt_;
};

// An owned prepared statement; finalized when it goes out of scope or is dropped.
class Statement {
 public:
  Statement() = default;
  ~Statement() { finalize(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), last_rc_(other.last_rc_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      finalize();
      stmt_ = other.stmt_;
      last_rc_ = other.last_rc_;
      other.stmt_ = nullptr;
    }
    return *this;
  }

  // Prepares `sql`; on failure prints the connection's message and returns false.
  bool prepare(sqlite3* db, const char* sql);
  // Finalizes the statement (if any); the field becomes "none".
  void finalize() {
    if (stmt_) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  explicit operator bool() const { return stmt_ != nullptr; }

  // Resets the statement and clears its bindings, ready for the next row.
  void rebind() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Binds a text by reference. SQLite reads the caller's buffer whenever the
  // statement runs until the parameter is rebound, cleared or the statement
  // finalized, so the buffer must outlive every step that follows, not only
  // the next one; execute() clears the bindings after its step for that reason.
  void text(int i, const char* value) { text(i, value, static_cast<int>(std::strlen(value))); }
  void text(int i, const char* value, int len) { sqlite3_bind_text(stmt_, i, value, len, SQLITE_STATIC); }
  void text(int i, std::string_view value) { text(i, value.data(), static_cast<int>(value.size())); }
  // Binds a text, or SQL NULL when it is absent or empty.
  void text_or_null(int i, const char* value) {
    if (value == nullptr || *value == '\0')
      null(i);
    else
      text(i, value);
  }
  // The position of the named parameter (":name"), 0 when the statement has none of that name.
  int param(const char* name) const { return sqlite3_bind_parameter_index(stmt_, name); }
  void integer(int i, int value) { sqlite3_bind_int(stmt_, i, value); }
  void integer64(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  void real(int i, double value) { sqlite3_bind_double(stmt_, i, value); }
  void null(int i) { sqlite3_bind_null(stmt_, i); }
  // Hands a malloc'ed BLOB to the statement, which frees it whatever happens.
  void blob_owned(int i, unsigned char* data, int size) { sqlite3_bind_blob(stmt_, i, data, size, std::free); }

  // The result code of the last step (SQLITE_OK before the first).
  int last_result() const { return last_rc_; }

  // Runs a statement that returns no rows to the caller (an INSERT, UPDATE,
  // DELETE) once with its current bindings, then resets it and clears the
  // bindings, so that no buffer bound by reference is read afterwards. False
  // after printing the engine's message when the step failed, preceded by
  // `preface` on a line of its own when one is given; with `failed_row`,
  // the refused statement with its values written in is kept there.
  bool execute(const char* preface = nullptr, std::string* failed_row = nullptr);

  // Steps once: SQLITE_ROW, SQLITE_DONE or an error code (not printed).
  int step() { return last_rc_ = sqlite3_step(stmt_); }
  Row row() const { return Row(stmt_); }

  // Steps through every row, calling `on_row(const Row&)` for each; `on_row`
  // may return false to stop early (void counts as true). Returns true when the
  // rows ran out or the caller stopped, false after saying the engine's
  // message once when a step failed.
  template <typename OnRow>
  bool each_row(OnRow&& on_row) {
    int rc;
    while ((rc = last_rc_ = sqlite3_step(stmt_)) == SQLITE_ROW) {
      const Row r(stmt_);
      if constexpr (std::is_same_v<decltype(on_row(r)), void>) {
        on_row(r);
      } else {
        if (!on_row(r)) return true;
      }
    }
    if (rc == SQLITE_DONE) return true;
    print_error(sqlite3_db_handle(stmt_));
    return false;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int last_rc_ = SQLITE_OK;
};

// True for the two step results that count as success.
inline bool step_succeeded(int rc) { return rc == SQLITE_ROW || rc == SQLITE_DONE; }

// A result table read whole with sqlite3_get_table, for the few lists that
// must be read completely before the same connection writes; freed on scope exit.
class ResultTable {
 public:
  ResultTable() = default;
  ~ResultTable() {
    if (result_) sqlite3_free_table(result_);
  }
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;
  // Runs `sql`; on failure prints the engine's message and returns false.
  bool query(sqlite3* db, const char* sql);
  int rows() const { return rows_; }
  // Value of column `col` of data row `row` (0-based, header skipped); may be null.
  const char* at(int row, int col) const { return result_[(row + 1) * cols_ + col]; }

 private:
  char** result_ = nullptr;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace vetrix::db
