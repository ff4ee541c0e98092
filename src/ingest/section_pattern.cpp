// The begin/item/end steps shared by every section loader.
#include "ingest/section_pattern.hpp"
#include "context/diagnostics.hpp"

#include <cstdio>

namespace vetrix::ingest {

namespace {
// Runs BEGIN or COMMIT; on failure prints the message and sets `failed`.
bool exec_or_fail(LoaderState& st, const char* sql) {
  if (st.db->exec(sql)) return true;
  stop_if_engine_failed(st);
  st.failed = true;
  return false;
}
}  // namespace

bool stop_if_engine_failed(LoaderState& st) {
  // Every statement of a section runs inside its transaction; the header
  // rows run outside any, where only the result code tells.
  const db::Transaction before = st.section_open() ? db::Transaction::open : db::Transaction::none;
  if (!db::writing_must_stop(st.db->get(), before)) return false;
  st.failed = true;
  st.engine_failed = true;
  st.engine_message = st.db->last_error();
  return true;
}

bool open_transaction(LoaderState& st, std::initializer_list<StatementSpec> statements) {
  if (!exec_or_fail(st, "BEGIN")) return false;
  for (const StatementSpec& s : statements) {
    if (!st.db->prepare(*s.field, s.sql.c_str())) {
      stop_if_engine_failed(st);
      st.failed = true;
      return false;
    }
  }
  return true;
}

StatementSpec insert_of(db::Statement& field, Tag item, db::OnConflict on_conflict) {
  return {&field, db::insert_sql(*element_of(item).table, on_conflict)};
}

bool commit_transaction(LoaderState& st, std::initializer_list<db::Statement*> statements) {
  for (db::Statement* s : statements) s->finalize();
  if (!exec_or_fail(st, "COMMIT")) return false;
  note_section_committed(st);
  return true;
}

bool begin_section(LoaderState& st, diag::Line progress_line, std::initializer_list<StatementSpec> statements) {
  diag::print(progress_line);
  note_section_opened(st);
  return open_transaction(st, statements);
}

void end_section(LoaderState& st, std::initializer_list<db::Statement*> statements) {
  commit_transaction(st, statements);
}

bool store_item(LoaderState& st, const Element& e, db::Statement& stmt, const Values& v) {
  char dates[kMaxAttributes][11];  // bound by reference: store_row clears the binding before it goes
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  return store_row(st, stmt, e.table_name(), [&] { return item_key(e, v); });
}

}  // namespace vetrix::ingest
