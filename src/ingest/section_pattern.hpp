// The pattern every section loader follows: the start tag opens a transaction
// and prepares the section's statements, each item binds and steps one row,
// the end tag finalizes and commits. No ROLLBACK is ever sent: a failed
// section stays uncommitted and closing the connection discards it.
#pragma once

#include <initializer_list>
#include <string>

#include "ingest/elements.hpp"
#include "context/diagnostics.hpp"
#include "ingest/loader_state.hpp"
#include "ingest/problems.hpp"

namespace vetrix::ingest {

// A statement field of LoaderState and the text it is prepared from.
struct StatementSpec {
  db::Statement* field;
  std::string sql;
};

// The INSERT of the rows of the element `item` into its table, whose
// parameters are those the element table binds its attributes to.
StatementSpec insert_of(db::Statement& field, Tag item, db::OnConflict on_conflict = db::OnConflict::refuse);

// Section start tag, once the reader has opened the section: prints its
// progress line, then BEGIN and the statements prepared in order. False
// (with `failed` set) when BEGIN or a prepare failed.
bool begin_section(LoaderState& st, diag::Line progress_line, std::initializer_list<StatementSpec> statements);

// After a failed statement: when the engine itself failed or SQLite ended the
// open transaction by itself, the section cannot complete and nothing more
// may be written, so `failed` and `engine_failed` are set. True in that case.
bool stop_if_engine_failed(LoaderState& st);

// Steps the bound row of the item at `origin` into `table`. A row the
// database refuses prints "SQL error" (after `preface`, when given, on a
// line of its own), is reported with the key `key()` builds, and is left out
// alone: the statement is reset for the next item and `failed` stays clear.
// When the engine itself failed the load stops instead. Returns true when
// the row was stored.
template <typename Key>
bool store_row_of(LoaderState& st, const ItemOrigin& origin, db::Statement& stmt, const char* table, Key&& key,
                  const char* preface = nullptr) {
  std::string refused_row;
  if (stmt.execute(preface, st.report ? &refused_row : nullptr)) {
    note_stored(st, table);
    return true;
  }
  if (!stop_if_engine_failed(st)) note_refused(st, origin, st.report ? key() : std::string(), table, refused_row);
  return false;
}

// The same for the element being handled.
template <typename Key>
bool store_row(LoaderState& st, db::Statement& stmt, const char* table, Key&& key, const char* preface = nullptr) {
  return store_row_of(st, origin_here(st), stmt, table, key, preface);
}

// The row of an item whose attributes the element table binds in full
// (see bind_values): binds them and stores the row into the element's table,
// reported under the element's key.
bool store_item(LoaderState& st, const Element& e, db::Statement& stmt, const Values& v);

// Section end tag of the open section, unless the parse failed: finalizes
// the given statements and commits.
void end_section(LoaderState& st, std::initializer_list<db::Statement*> statements);

// BEGIN, then the statements prepared in order into their fields; false
// (with `failed` set) at the first failure, which leaves the transaction open.
bool open_transaction(LoaderState& st, std::initializer_list<StatementSpec> statements);

// Finalizes the statements, then COMMIT; false (with `failed` set) when the
// commit is refused.
bool commit_transaction(LoaderState& st, std::initializer_list<db::Statement*> statements);

// Prepares `sql`, binds it with `bind(statement)` and runs it once, outside
// any section's statements (the header row, the header's lot). False, with
// `failed` set, after printing the engine's message.
template <typename Bind, typename Key>
bool store_single_row(LoaderState& st, const char* sql, const char* table, Key&& key, Bind&& bind) {
  db::Statement stmt;
  if (st.db->prepare(stmt, sql)) {
    bind(stmt);
    std::string refused_row;
    if (stmt.execute(nullptr, st.report ? &refused_row : nullptr)) return true;
    if (!stop_if_engine_failed(st))
      note_refused(st, origin_here(st), st.report ? key() : std::string(), table, refused_row);
  } else {
    stop_if_engine_failed(st);
  }
  st.failed = true;
  return false;
}

}  // namespace vetrix::ingest
