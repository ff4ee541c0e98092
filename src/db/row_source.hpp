// Rows computed in C++ handed to SQLite as a table: a RowSource registered
// on a connection as an eponymous virtual table, so that one statement (an
// INSERT … SELECT) can read all of them in a single execution. The table is
// usable by its name only while it is registered and never enters the schema.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vetrix::db {

// One column value of the current row, handed to SQLite.
class ResultValue {
 public:
  explicit ResultValue(sqlite3_context* ctx) : ctx_(ctx) {}
  void integer(int64_t value) { sqlite3_result_int64(ctx_, value); }
  // By reference: the text must stay valid as long as the source lives.
  void text(std::string_view value) {
    sqlite3_result_text(ctx_, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  }
  void null() { sqlite3_result_null(ctx_); }

 private:
  sqlite3_context* ctx_;
};

// A forward-only sequence of rows, read once.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Moves to the next row (to the first one on the first call). False when
  // the rows ran out, or when producing them failed: failure() then says why.
  virtual bool next() = 0;
  // Writes column `col` of the current row.
  virtual void column(int col, ResultValue out) const = 0;
  // The reason production stopped early, or null.
  virtual const char* failure() const { return nullptr; }
};

// Registers `source` on `db` as the eponymous virtual table `name` with the
// given column names ("a, b, c"); unregistered at scope exit, so every
// statement that reads it must be finalized first. A second scan of the
// table fails: a source is read once.
class SourceTable {
 public:
  SourceTable(sqlite3* db, const char* name, const char* columns, RowSource& source);
  ~SourceTable();
  SourceTable(const SourceTable&) = delete;
  SourceTable& operator=(const SourceTable&) = delete;
  // False when the registration failed (the message was printed).
  bool registered() const { return registered_; }

  // What the virtual table's callbacks reach through the module's pointer.
  struct Binding {
    RowSource* source;
    std::string declaration;  // the CREATE TABLE text given to sqlite3_declare_vtab
    bool scanned;
  };

 private:
  sqlite3* db_;
  std::string name_;
  Binding binding_;
  bool registered_ = false;
};

}  // namespace vetrix::db
