// Calendario / Kal: the dates of each cadence, one tpl_calendario row each,
// the day-first document date stored as YYYY-MM-DD.
#include "ingest/handlers.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

void load_calendar_begin(LoaderState& st, const Element&, const Values&) {
  begin_section(st, diag::Line::loading_calendar, {insert_of(st.stmt_main, Tag::calendar_day)});
}

void load_calendar_day(LoaderState& st, const Element& e, const Values& v) { store_item(st, e, st.stmt_main, v); }

void load_calendar_end(LoaderState& st) { end_section(st, {&st.stmt_main}); }

}  // namespace vetrix::ingest
