/*
 * Turns the engine's message about a refused INSERT into a coded, worded reason. `explain_refusal`
 * first gets the row's values back by running the INSERT's value list as a SELECT, then goes by
 * how the message begins: a foreign key failure leads to a search for the parent that is missing,
 * a uniqueness failure to the columns the message names. Words and codes come from the diag
 * catalogue. Where the values cannot be read, those two cases get a more general wording.
 */
#include "report/refusal.hpp"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "context/diagnostics.hpp"

namespace vetrix::report {

namespace {

// Lets `Query` finalize its statement on every way out of a function.
struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Query = std::unique_ptr<sqlite3_stmt, Finalizer>;

// A prepared query, or none; nothing is said when it fails.
Query quiet(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    // SQLite leaves the pointer null after a failed prepare, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return Query(stmt);
}

// The noun of a table's row, its gender and the code of one unknown, from the catalogue.
const diag::TableNoun* noun_of(const std::string& table) {
  for (const diag::TableNoun& n : diag::kTableNouns)
    if (table == n.table) return &n;
  // Callers then fall back on the table's own name.
  return nullptr;
}

// For messages only: quotes inside the value are not doubled, so the result is no SQL literal.
std::string quote(const std::string& value) { return "'" + value + "'"; }

// A refusal worded by row `id` of the catalogue, with its code.
template <diag::Problem id, typename... Pieces>
Refusal refusal(const Pieces&... pieces) {
  // Checked at compile time, so a catalogue row without a code cannot be used here.
  static_assert(*diag::code_of(id) != '\0', "a refusal has a code of its own");
  return {diag::code_of(id), diag::filled<id>(pieces...)};
}

// The column names of "INSERT ... INTO t (a, b, c) VALUES (...)", and the
// text of the values.
bool split_insert(const std::string& sql, std::vector<std::string>& columns, std::string& values) {
  // The first parenthesis is taken as the start of the column list, so the INSERT has to name its
  // columns.
  const std::size_t open = sql.find('(');
  const std::size_t close = sql.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return false;
  std::string name;
  // Runs up to and including the closing parenthesis, which pushes the last name.
  for (std::size_t i = open + 1; i <= close; ++i) {
    const char c = sql[i];
    if (c == ',' || c == ')') {
      columns.push_back(name);
      name.clear();
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      name += c;
    }
  }
  const std::size_t keyword = sql.find("VALUES", close);
  if (keyword == std::string::npos) return false;
  // From the first parenthesis after the keyword to the last in the text, so nested calls stay
  // whole: "(a, b) VALUES (1, abs(-2))" gives "1, abs(-2)".
  const std::size_t first = sql.find('(', keyword), last = sql.rfind(')');
  if (first == std::string::npos || last == std::string::npos || last <= first) return false;
  values = sql.substr(first + 1, last - first - 1);
  return true;
}

// The row's value of each column, as the engine evaluates the INSERT's values.
struct RowValues {
  // columns[i] names result column i of `row`; `read_row` succeeds only when the two counts agree.
  std::vector<std::string> columns;
  Query row;  // stepped onto its one row
  // Compares names exactly, case included; -1 means the INSERT does not set the column.
  int index(const std::string& column) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == column) return static_cast<int>(i);
    return -1;
  }
};

bool read_row(sqlite3* db, const std::string& sql, RowValues& out) {
  std::string values;
  if (!split_insert(sql, out.columns, values)) return false;
  // SQLite does the evaluating, so literals and expressions need no parser here: "'x', 1+1" comes
  // back as x and 2. The statement stays on its row, because the later steps read the values from
  // it.
  out.row = quiet(db, "SELECT " + values);
  return out.row && sqlite3_step(out.row.get()) == SQLITE_ROW &&
         sqlite3_column_count(out.row.get()) == static_cast<int>(out.columns.size());
}

std::string text_of(sqlite3_stmt* stmt, int col) {
  const unsigned char* t = sqlite3_column_text(stmt, col);
  // SQLite hands back a null pointer for NULL, which becomes an empty text.
  return t ? reinterpret_cast<const char*>(t) : "";
}

// A foreign key of `table`: its columns and the parent's.
struct ForeignKey {
  std::string parent;
  // Paired by position: from[i] refers to to[i].
  std::vector<std::string> from, to;
};

std::vector<ForeignKey> foreign_keys(sqlite3* db, const std::string& table) {
  std::vector<ForeignKey> keys;
  const Query list = quiet(db, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?)");
  if (!list) return keys;
  sqlite3_bind_text(list.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  // SQLite counts key ids from 0, so -1 makes the first row open a key, and keys.back() is there
  // to use.
  long last_id = -1;
  while (sqlite3_step(list.get()) == SQLITE_ROW) {
    const long id = sqlite3_column_int(list.get(), 0);
    if (id != last_id) keys.push_back({text_of(list.get(), 1), {}, {}});
    last_id = id;
    keys.back().from.push_back(text_of(list.get(), 2));
    // NULL when the key names no parent columns; it arrives here as an empty text, which
    // `unknown_parent` looks for.
    keys.back().to.push_back(text_of(list.get(), 3));
  }
  return keys;
}

// The primary key columns of `table`, for a foreign key that names none.
std::vector<std::string> primary_key(sqlite3* db, const std::string& table) {
  std::vector<std::string> pk;
  const Query info = quiet(db, "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
  if (!info) return pk;
  sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(info.get()) == SQLITE_ROW) pk.push_back(text_of(info.get(), 0));
  return pk;
}

// Whether the parent row with these values exists (true when it cannot be told).
bool parent_exists(sqlite3* db, const ForeignKey& fk, const std::vector<int>& cols, const RowValues& row) {
  std::string sql = "SELECT 1 FROM \"" + fk.parent + "\" WHERE ";
  // For columns x and y this builds "x" = ? AND "y" = ?, one parameter for each child column.
  for (std::size_t i = 0; i < fk.to.size(); ++i) sql += (i ? " AND \"" : "\"") + fk.to[i] + "\" = ?";
  const Query q = quiet(db, sql);
  if (!q) return true;
  // Hands over the values with their types instead of turning them into texts. sqlite3_bind_value
  // is one of the few calls that accept what sqlite3_column_value returns.
  for (std::size_t i = 0; i < cols.size(); ++i)
    sqlite3_bind_value(q.get(), static_cast<int>(i) + 1, sqlite3_column_value(row.row.get(), cols[i]));
  return sqlite3_step(q.get()) == SQLITE_ROW;
}

// The value of a row's columns as a text names them ("1011", "'VD099'", "'a' 2").
std::string shown_values(const RowValues& row, const std::vector<int>& cols) {
  std::string out;
  for (int col : cols) {
    if (!out.empty()) out += ' ';
    const std::string v = text_of(row.row.get(), col);
    out += sqlite3_column_type(row.row.get(), col) == SQLITE_TEXT ? quote(v) : v;
  }
  return out;
}

// SQLite's foreign key message does not say which key failed, so each one is tried in turn and the
// first whose parent is missing is reported.
Refusal unknown_parent(sqlite3* db, const std::string& table, const RowValues& row) {
  for (ForeignKey& fk : foreign_keys(db, table)) {
    if (fk.to.empty() || fk.to.front().empty()) fk.to = primary_key(db, fk.parent);
    // Without a matching number of columns the pairs cannot be formed, so this key is passed over.
    if (fk.to.size() != fk.from.size()) continue;
    std::vector<int> cols;
    bool any_null = false;
    for (const std::string& c : fk.from) {
      const int i = row.index(c);
      // A column the INSERT leaves out has no value to look up. Stopping early leaves `cols`
      // short, and the size test below then skips the key before any query.
      if (i < 0) break;
      cols.push_back(i);
      any_null = any_null || sqlite3_column_type(row.row.get(), i) == SQLITE_NULL;
    }
    // A NULL child value refers to nothing.
    if (cols.size() != fk.from.size() || any_null || parent_exists(db, fk, cols, row)) continue;
    const diag::TableNoun* n = noun_of(fk.parent);
    const std::string what = shown_values(row, cols);
    if (!n) return refusal<diag::Problem::refused_unknown_table>(what, fk.parent);
    return {n->unknown_code, n->gender == diag::Gender::feminine
                                 ? diag::filled<diag::Problem::refused_unknown>(n->noun, what)
                                 : diag::filled<diag::Problem::refused_unknown_masculine>(n->noun, what)};
  }
  // No key could be shown to lack its parent, so the refusal is reported without naming one.
  return refusal<diag::Problem::refused_some_reference>();
}

// "UNIQUE constraint failed: t.a, t.b": the columns a, b.
std::vector<std::string> unique_columns(const std::string& message) {
  std::vector<std::string> cols;
  const std::size_t colon = message.find(':');
  if (colon == std::string::npos) return cols;
  // A message without a colon names no columns and has already returned an empty list.
  std::string rest = message.substr(colon + 1);
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find(',', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    // Drops the table name before the column: "t.a" becomes "a".
    const std::size_t dot = part.rfind('.');
    if (dot != std::string::npos) part = part.substr(dot + 1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.erase(0, 1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.pop_back();
    cols.push_back(part);
    start = end + 1;
  }
  return cols;
}

Refusal repeated_key(const std::string& table, const RowValues& row, const std::string& message) {
  std::vector<int> cols;
  for (const std::string& c : unique_columns(message)) {
    const int i = row.index(c);
    // Names that are no column of the INSERT are dropped. For a unique index on an expression, for
    // one, SQLite names the index instead of columns.
    if (i >= 0) cols.push_back(i);
  }
  const diag::TableNoun* n = noun_of(table);
  const std::string noun = n ? n->noun : table;
  // With no column to show, only the noun is given.
  if (cols.empty()) return refusal<diag::Problem::refused_repeated_key>(noun);
  // A table without a noun takes this wording too, with its own name as the noun.
  if (!n || n->gender == diag::Gender::feminine)
    return refusal<diag::Problem::refused_repeated>(noun, shown_values(row, cols));
  return refusal<diag::Problem::refused_repeated_masculine>(noun, shown_values(row, cols));
}

}  // namespace

Refusal explain_refusal(const db::Connection& db, const std::string& table, const std::string& row_sql,
                        const std::string& engine_message) {
  RowValues row;
  // `row` is used below only when this is true; a failed read may leave it partly filled.
  const bool read = !row_sql.empty() && read_row(db.get(), row_sql, row);
  // rfind with position 0 tests only the start of the message.
  if (engine_message.rfind("FOREIGN KEY", 0) == 0) {
    if (read) return unknown_parent(db.get(), table, row);
    return refusal<diag::Problem::refused_some_reference>();
  }
  // SQLite words a repeated primary key as "UNIQUE constraint failed" as well, so both beginnings
  // are handled alike.
  if (engine_message.rfind("UNIQUE", 0) == 0 || engine_message.rfind("PRIMARY KEY", 0) == 0) {
    if (read) return repeated_key(table, row, engine_message);
    return refusal<diag::Problem::refused_repeated_row>();
  }
  // Other failures, such as "NOT NULL constraint failed: t.a", carry the engine's own message in
  // the wording.
  return refusal<diag::Problem::refused_value>(engine_message);
}

}  // namespace vetrix::report
