// Thin owning wrappers over SQLite handles, and the one place that reports
// database failures ("SQL error: %s\n" on standard error).
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace vetrix::db {

// Prints a database failure message on standard error.
void print_error(const char* message);

// Prints the connection's current error message as a database failure.
void print_error(sqlite3* db);

// Runs one statement directly. On failure prints the engine's message with
// `prefix` ("SQL error: " unless told otherwise), releases it and returns false.
bool exec(sqlite3* db, const char* sql, const char* prefix = "SQL error: ");

// An owned prepared statement; finalized when it goes out of scope or is dropped.
class Statement {
 public:
  Statement() = default;
  ~Statement() { finalize(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      finalize();
      stmt_ = other.stmt_;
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
  sqlite3_stmt* get() const { return stmt_; }

  // Resets the statement and clears its bindings, ready for the next row.
  void rebind() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Binds a text by reference: it must stay valid until the statement is stepped.
  void text(int i, const char* value) { text(i, value, static_cast<int>(std::strlen(value))); }
  void text(int i, const char* value, int len) { sqlite3_bind_text(stmt_, i, value, len, SQLITE_STATIC); }
  // Binds a text, or SQL NULL when it is absent or empty.
  void text_or_null(int i, const char* value) {
    if (value == nullptr || *value == '\0')
      null(i);
    else
      text(i, value);
  }
  void integer(int i, int value) { sqlite3_bind_int(stmt_, i, value); }
  void real(int i, double value) { sqlite3_bind_double(stmt_, i, value); }
  void null(int i) { sqlite3_bind_null(stmt_, i); }
  // Hands a malloc'ed BLOB to the statement, which frees it whatever happens.
  void blob_owned(int i, unsigned char* data, int size) { sqlite3_bind_blob(stmt_, i, data, size, std::free); }

  int step() { return sqlite3_step(stmt_); }
  // Steps; true on row or done, otherwise prints the connection's message.
  bool step_ok();

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// True for the two step results that count as success.
inline bool step_succeeded(int rc) { return rc == SQLITE_ROW || rc == SQLITE_DONE; }

// A result table read whole with sqlite3_get_table; freed on scope exit.
class Table {
 public:
  Table() = default;
  ~Table() {
    if (result_) sqlite3_free_table(result_);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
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
