// The begin/item/end steps shared by every section loader.
#include "ingest/section_pattern.hpp"

#include <cstdio>

namespace vetrix::ingest {

namespace {
// Runs BEGIN or COMMIT; on failure prints the message and sets `failed`.
bool exec_or_fail(LoaderState& st, const char* sql) {
  if (db::exec(st.db, sql)) return true;
  stop_if_engine_failed(st);
  st.failed = true;
  return false;
}
}  // namespace

bool stop_if_engine_failed(LoaderState& st) {
  // Every statement of a section runs inside its transaction; the header
  // rows run outside any, where only the result code tells.
  if (!db::writing_must_stop(st.db, st.section_open())) return false;
  st.failed = true;
  st.engine_failed = true;
  st.engine_message = db::message(st.db);
  return true;
}

bool open_transaction(LoaderState& st, std::initializer_list<StatementSpec> statements) {
  if (!exec_or_fail(st, "BEGIN")) return false;
  for (const StatementSpec& s : statements) {
    if (!s.field->prepare(st.db, s.sql)) {
      stop_if_engine_failed(st);
      st.failed = true;
      return false;
    }
  }
  return true;
}

bool commit_transaction(LoaderState& st, std::initializer_list<db::Statement*> statements) {
  for (db::Statement* s : statements) s->finalize();
  if (!exec_or_fail(st, "COMMIT")) return false;
  note_section_committed(st);
  return true;
}

bool begin_section(LoaderState& st, bool& flag, const char* progress_line,
                   std::initializer_list<StatementSpec> statements) {
  if (!st.in_root || st.failed || st.section_open()) return false;
  flag = true;
  std::fputs(progress_line, stdout);
  note_section_opened(st);
  return open_transaction(st, statements);
}

bool item_allowed(LoaderState& st, bool flag, const db::Statement& stmt) {
  if (!flag) {
    st.failed = true;
    return false;
  }
  return !st.failed && stmt;
}


void end_section(LoaderState& st, bool& flag, std::initializer_list<db::Statement*> statements) {
  // The end of a section whose start was ignored must not finalize or commit
  // the section that is really open.
  if (!flag) return;
  flag = false;
  if (st.failed) return;
  commit_transaction(st, statements);
}

}  // namespace vetrix::ingest
