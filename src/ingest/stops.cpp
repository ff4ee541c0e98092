// Fermate / Fmt: the stops, one tpl_fermate row each with its point, in one
// transaction per section occurrence.
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/point_blob.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
// The column order fixes the parameter numbers that load_stop binds: 1 to 3 are the texts, 4 is
// the point.
constexpr const char* kInsertStop =
    "INSERT INTO tpl_fermate (codice_fermata, denominazione, ubicazione, geometry) VALUES (?, ?, ?, ?)";
}  // namespace

void load_stops_begin(LoaderState& st) {
  begin_section(st, st.in_stops, "\talimentazione tavola TPL_FERMATE ...\n", {{&st.stmt_main, kInsertStop}});
}

void load_stop(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_stops, st.stmt_main)) return;
  // The order of the names must match the enum below, because v is filled by position and read
  // through the enumerators; a new attribute goes in the same place in both, and v grows with
  // them.
  static const char* const kNames[] = {"code", "name", "ubic", "x", "y"};
  enum { kCode, kName, kUbic, kX, kY };
  const char* v[5];
  if (!require_attributes(st, attrs, kNames, v)) return;
  db::Statement& stmt = st.stmt_main;
  stmt.rebind();
  stmt.text(1, v[kCode]);
  stmt.text(2, v[kName]);
  // ubicazione is the only one of the three text columns that tpl_fermate lets be NULL.
  stmt.text_or_null(3, v[kUbic]);
  bind_point(stmt, 4, v[kX], v[kY]);
  // The key is passed as a lambda, so its text is built only if store_row asks for it.
  store_row(st, stmt, "tpl_fermate", [&] { return key_of({{"code", v[kCode]}}); });
}

void load_stops_end(LoaderState& st) { end_section(st, st.in_stops, {&st.stmt_main}); }

}  // namespace vetrix::ingest
