// Cadenze / Cad: the cadences (classes of service days), one tpl_cadenze row each.
#include "ingest/handlers.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

void load_cadences_begin(LoaderState& st, const Element&, const Values&) {
  begin_section(st, diag::Line::loading_cadences, {insert_of(st.stmt_main, Tag::cadence)});
}

void load_cadence(LoaderState& st, const Element& e, const Values& v) { store_item(st, e, st.stmt_main, v); }

void load_cadences_end(LoaderState& st) { end_section(st, {&st.stmt_main}); }

}  // namespace vetrix::ingest
