// Fermate / Fmt: the stops, one tpl_fermate row each with its point, in one
// transaction per section occurrence.
#include "ingest/handlers.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

void load_stops_begin(LoaderState& st, const Element&, const Values&) {
  begin_section(st, diag::Line::loading_stops, {insert_of(st.stmt_main, Tag::stop)});
}

void load_stop(LoaderState& st, const Element& e, const Values& v) { store_item(st, e, st.stmt_main, v); }

void load_stops_end(LoaderState& st) { end_section(st, {&st.stmt_main}); }

}  // namespace vetrix::ingest
