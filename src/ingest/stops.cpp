// Fermate, Rivendite, Cadenze and Calendario: one table each, one INSERT in
// stmt_main, one transaction per section occurrence.
#include "ingest/attributes.hpp"
#include "geo/blobs.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "ingest/section.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kInsertStop =
    "INSERT INTO tpl_fermate (codice_fermata, denominazione, ubicazione, geometry) VALUES (?, ?, ?, ?)";
constexpr const char* kInsertSalesPoint =
    "INSERT OR REPLACE INTO tpl_rivendite (codice_rivendita, denominazione, ragione_sociale, ubicazione, "
    "chiusura, geometry) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertCadence = "INSERT INTO tpl_cadenze (cadenza, denominazione) VALUES (?, ?)";
constexpr const char* kInsertCalendarDay = "INSERT INTO tpl_calendario (data, cadenza, note) VALUES (?, ?, ?)";

// Binds the point built from the x and y attribute texts; the statement owns the BLOB.
void bind_point(db::Statement& stmt, int index, const char* x, const char* y) {
  geo::Blob blob = geo::encode_point_blob(to_real(x), to_real(y));
  stmt.blob_owned(index, blob.data, blob.size);
}

// Collects the item's attributes; a missing one fails the parse and drops stmt_main.
template <std::size_t N>
bool collect_item(LoaderState& st, Attributes attrs, const char* const (&names)[N], const char* (&v)[N]) {
  if (collect_attributes(attrs, names, v)) return true;
  fail_and_drop(st, st.stmt_main);
  return false;
}
}  // namespace

void load_stops_begin(LoaderState& st) {
  begin_section(st, st.in_stops, "\talimentazione tavola TPL_FERMATE ...\n", {{&st.stmt_main, kInsertStop}});
}

void load_stop(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_stops, st.stmt_main)) return;
  static const char* const kNames[] = {"code", "name", "ubic", "x", "y"};
  const char* v[5];
  if (!collect_item(st, attrs, kNames, v)) return;
  st.stmt_main.rebind();
  st.stmt_main.text(1, v[0]);
  st.stmt_main.text(2, v[1]);
  st.stmt_main.text_or_null(3, v[2]);
  bind_point(st.stmt_main, 4, v[3], v[4]);
  store_row(st, st.stmt_main);
}

void load_stops_end(LoaderState& st) { end_section(st, st.in_stops, {&st.stmt_main}); }

void load_sales_points_begin(LoaderState& st) {
  begin_section(st, st.in_sales_points, "\talimentazione tavola TPL_RIVENDITE ...\n",
                {{&st.stmt_main, kInsertSalesPoint}});
}

void load_sales_point(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_sales_points, st.stmt_main)) return;
  static const char* const kNames[] = {"code", "name", "ragsoc", "ubic", "chiuso", "x", "y"};
  const char* v[7];
  if (!collect_item(st, attrs, kNames, v)) return;
  st.stmt_main.rebind();
  st.stmt_main.text(1, v[0]);
  st.stmt_main.text(2, v[1]);
  st.stmt_main.text_or_null(3, v[2]);
  st.stmt_main.text_or_null(4, v[3]);
  st.stmt_main.text_or_null(5, v[4]);
  bind_point(st.stmt_main, 6, v[5], v[6]);
  store_row(st, st.stmt_main);
}

void load_sales_points_end(LoaderState& st) { end_section(st, st.in_sales_points, {&st.stmt_main}); }

void load_cadences_begin(LoaderState& st) {
  begin_section(st, st.in_cadences, "\talimentazione tavola TPL_CADENZE ...\n", {{&st.stmt_main, kInsertCadence}});
}

void load_cadence(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_cadences, st.stmt_main)) return;
  static const char* const kNames[] = {"code", "name"};
  const char* v[2];
  if (!collect_item(st, attrs, kNames, v)) return;
  st.stmt_main.rebind();
  st.stmt_main.text(1, v[0]);
  st.stmt_main.text(2, v[1]);
  store_row(st, st.stmt_main);
}

void load_cadences_end(LoaderState& st) { end_section(st, st.in_cadences, {&st.stmt_main}); }

void load_calendar_begin(LoaderState& st) {
  begin_section(st, st.in_calendar, "\talimentazione tavola TPL_CALENDARIO ...\n",
                {{&st.stmt_main, kInsertCalendarDay}});
}

void load_calendar_day(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_calendar, st.stmt_main)) return;
  static const char* const kNames[] = {"data", "code", "note"};
  const char* v[3];
  if (!collect_item(st, attrs, kNames, v)) return;
  char date[11];
  xml_date_to_iso(v[0], date);
  st.stmt_main.rebind();
  st.stmt_main.text(1, date);
  st.stmt_main.text(2, v[1]);
  st.stmt_main.text_or_null(3, v[2]);
  store_row(st, st.stmt_main);
}

void load_calendar_end(LoaderState& st) { end_section(st, st.in_calendar, {&st.stmt_main}); }

}  // namespace vetrix::ingest
