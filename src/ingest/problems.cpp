/*
 * Counts stored rows, per load and per open section, and lost ones, with or without a report;
 * positions, per-table counts and reasons are gathered only with one.
 */
#include "ingest/problems.hpp"

#include "report/refusal.hpp"


namespace vetrix::ingest {

// Call it while the parser is still at the item's start tag: a held item is stored later, when the
// position has moved on.
ItemOrigin origin_here(const LoaderState& st) {
  ItemOrigin origin;
  if (!st.report) return origin;
  origin.element = st.element ? st.element : "";
  origin.where = here(st);
  return origin;
}

void note_stored(LoaderState& st, const char* table) {
  ++st.rows_stored;
  ++st.open_section_stored;
  if (st.report) ++st.open_section_rows[table];
}

void note_refused(LoaderState& st, const ItemOrigin& origin, const std::string& key, const char* table,
                  const std::string& refused_row) {
  ++st.tally.refused;
  if (!st.report) return;
  // Nothing else may run on the connection between the refused insert and this line, or
  // last_error() could describe that instead.
  const report::Refusal why = report::explain_refusal(*st.db, table, refused_row, st.db->last_error());
  st.report->problem(origin.where, origin.element, key, table, why.code, why.text, report::Effect::row_refused);
}

void note_not_stored(LoaderState& st, const ItemOrigin& origin, const std::string& key, const char* table,
                     const Reason& why) {
  ++st.tally.not_stored;
  if (!st.report) return;
  st.report->problem(origin.where, origin.element, key, table, why.code, why.text, report::Effect::row_not_stored);
}

void note_section_opened(LoaderState& st) {
  st.open_section_stored = 0;
  st.sales_points.clear();
  if (!st.report) return;
  st.open_section_start = origin_here(st);
  st.open_section_rows.clear();
}

// After 3 stored rows, open_section_stored returns to 0 while rows_stored keeps them, so a later
// discarded section does not count them as lost.
void note_section_committed(LoaderState& st) {
  st.open_section_stored = 0;
  st.sales_points.clear();
  if (!st.report) return;
  st.open_section_rows.clear();
}

}  // namespace vetrix::ingest
