// The pattern every section loader follows: the start tag opens a transaction
// and prepares the section's statements, each item binds and steps one row,
// the end tag finalizes and commits. No ROLLBACK is ever sent: a failed
// section stays uncommitted and closing the connection discards it.
#pragma once

#include <initializer_list>

#include "ingest/loader_state.hpp"

namespace vetrix::ingest {

// A statement field of LoaderState and the text it is prepared from.
struct StatementSpec {
  db::Statement* field;
  const char* sql;
};

// Section start tag. Returns false when the section is ignored (no root
// header yet, an earlier failure, another section open), leaving `flag`
// clear (or, for a section nested in an open one of its own kind, counting
// it in `ignored_nested`), or when BEGIN or a prepare failed (then `failed`
// is set).
bool begin_section(LoaderState& st, bool& flag, const char* progress_line,
                   std::initializer_list<StatementSpec> statements);

// Item start tag guard: sets `failed` when the section is not open or the
// item stands in an ignored section of the open kind; returns
// true only when the item's row should be stored with `stmt`.
bool item_allowed(LoaderState& st, bool flag, const db::Statement& stmt);

// A required attribute is missing: the parse fails and the statement is dropped.
void fail_and_drop(LoaderState& st, db::Statement& stmt);

// Steps the bound row. A refused row prints "SQL error" and drops the
// statement so that the rest of its kind in the section is skipped; `failed`
// stays clear. Returns true when the row was stored.
bool store_row(LoaderState& st, db::Statement& stmt);

// Section end tag: does nothing for a section that was not opened (nor for
// an ignored one nested in the open section of its kind); else clears
// `flag` and, unless the parse failed, finalizes the given statements
// and commits.
void end_section(LoaderState& st, bool& flag, std::initializer_list<db::Statement*> statements);

// Runs BEGIN or COMMIT; on failure prints the message and sets `failed`.
bool exec_or_fail(LoaderState& st, const char* sql);

// BEGIN, then the statements prepared in order into their fields; false
// (with `failed` set) at the first failure, which leaves the transaction open.
bool open_transaction(LoaderState& st, std::initializer_list<StatementSpec> statements);

// Finalizes the statements, then COMMIT; false (with `failed` set) when the
// commit is refused.
bool commit_transaction(LoaderState& st, std::initializer_list<db::Statement*> statements);

}  // namespace vetrix::ingest
