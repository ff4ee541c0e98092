// Cadenze / Cad: the cadences (classes of service days), one tpl_cadenze row each.
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kInsertCadence = "INSERT INTO tpl_cadenze (cadenza, denominazione) VALUES (?, ?)";
}  // namespace

// Puts the insert in st.stmt_main, which load_cadence binds for each row and load_cadences_end
// passes to end_section. The calendar loader uses the same slot.
void load_cadences_begin(LoaderState& st) {
  begin_section(st, st.in_cadences, "\talimentazione tavola TPL_CADENZE ...\n", {{&st.stmt_main, kInsertCadence}});
}

void load_cadence(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_cadences, st.stmt_main)) return;
  static const char* const kNames[] = {"code", "name"};
  // These index both kNames and v, so their order must follow that of the names.
  enum { kCode, kName };
  const char* v[2];
  // An absent attribute sets st.failed and leaves before anything is bound; an empty one counts as
  // present.
  if (!require_attributes(st, attrs, kNames, v)) return;
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  stmt.text(1, v[kCode]);
  stmt.text(2, v[kName]);
  store_row(st, stmt, "tpl_cadenze", [&] { return key_of({{"code", v[kCode]}}); });
}

void load_cadences_end(LoaderState& st) { end_section(st, st.in_cadences, {&st.stmt_main}); }

}  // namespace vetrix::ingest
