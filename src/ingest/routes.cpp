// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt: routes, their sections (level
// 2), their standard trips and timetables, all in one transaction. At level 1
// a route is held in memory and stored with its line when its Geom ends; at
// level 2 its row is stored at once, without a line.
#include <memory>

#include "ingest/attributes.hpp"
#include "geo/blobs.hpp"
#include "ingest/handlers.hpp"
#include "ingest/section.hpp"

namespace vetrix::ingest {

namespace {
constexpr const char* kRoutesProgress = "\talimentazione tavole TPL_PERCORSI / TPL_CORSE_STANDARD e derivate ...\n";
constexpr const char* kInsertRoute =
    "INSERT INTO tpl_percorsi (codice_percorso, denominazione, lunghezza_metri, geometry) VALUES (?, ?, ?, ?)";
constexpr const char* kInsertStdTrip =
    "INSERT INTO tpl_corse_standard (id_corsa_standard, codice_percorso, durata_minuti) VALUES (?, ?, ?)";
constexpr const char* kInsertStdTripTime =
    "INSERT INTO tpl_corse_standard_orari (id_corsa_standard, sub, codice_fermata, progressiva_metri, "
    "arrivo_minuti, partenza_minuti, fermata_primaria, fermata_facoltativa, non_effettua_fermata) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertRouteSection =
    "INSERT INTO tpl_percorsi_tratte (codice_percorso, sub, id_tratta) VALUES (?, ?, ?)";

// Code of the route being read at either level, or null when there is none.
const char* current_route_code(const LoaderState& st) {
  if (st.level == 1) return st.cur_route ? st.cur_route->code.c_str() : nullptr;
  return st.cur_route_code ? st.cur_route_code->c_str() : nullptr;
}

// Binds the code, name (NULL when empty) and length of a tpl_percorsi row.
void bind_route(db::Statement& stmt, const char* code, const char* name, double length_m) {
  stmt.rebind();
  stmt.text(1, code);
  stmt.text_or_null(2, name);
  stmt.real(3, length_m);
}

// The Itn start of a level-1 document: the route is only held until its Geom ends.
void hold_route(LoaderState& st, const char* code, const char* name, const char* metri) {
  auto route = std::make_unique<PendingRoute>();
  route->code = code;
  route->name = name;
  route->length_m = to_real(metri);
  st.cur_route = std::move(route);
}

// The Itn start of a level-2 document: the route row is stored at once, without a line.
void store_route_without_line(LoaderState& st, const char* code, const char* name, const char* metri) {
  st.cur_route_code = code;
  bind_route(st.stmt_main, code, name, to_real(metri));
  st.stmt_main.null(4);
  store_row(st, st.stmt_main);
}
}  // namespace

void load_route_geometry_begin(LoaderState& st, Attributes attrs) {
  static const char* const kNames[] = {"pts"};
  const char* v[1];
  if (!st.cur_route || !collect_attributes(attrs, kNames, v)) {
    st.failed = true;
    return;
  }
  st.cur_route->declared_points = to_int(v[0]);
  st.cur_route->points = geo::new_dynamic_line();
}

void load_route_geometry_point(LoaderState& st, Attributes attrs) {
  if (!st.cur_route) return;
  static const char* const kNames[] = {"x", "y"};
  const char* v[2];
  // A Pt directly under its Itn, before the Geom, has no list to join: reported, not dropped quietly.
  if (!collect_attributes(attrs, kNames, v) || !st.cur_route->points) {
    st.failed = true;
    return;
  }
  geo::add_offset_point(st.cur_route->points.get(), to_real(v[0]), to_real(v[1]));
}

void load_route_geometry_end(LoaderState& st) {
  if (st.failed || !st.stmt_main) return;
  if (!st.cur_route || !st.cur_route->points) {
    fail_and_drop(st, st.stmt_main);
    return;
  }
  // The route stays current whether its row is stored or refused.
  const PendingRoute& r = *st.cur_route;
  geo::Blob line = geo::encode_line_blob(r.points.get());
  bind_route(st.stmt_main, r.code.c_str(), r.name.c_str(), r.length_m);
  st.stmt_main.blob_owned(4, line.data, line.size);
  store_row(st, st.stmt_main);
}

void load_routes_begin(LoaderState& st) {
  if (!begin_section(st, st.in_routes, kRoutesProgress,
                     {{&st.stmt_main, kInsertRoute},
                      {&st.stmt_std_trips, kInsertStdTrip},
                      {&st.stmt_std_trip_times, kInsertStdTripTime}}))
    return;
  // Only a level-2 route is a list of sections.
  if (st.level == 2 && !st.stmt_route_sections.prepare(st.db, kInsertRouteSection)) st.failed = true;
}

void load_route_begin(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_routes, st.stmt_main)) return;
  // An Itn inside another: the outer route is dropped and this one is not read.
  if (st.cur_route || st.cur_route_code) {
    st.cur_route.reset();
    st.cur_route_code.reset();
    return;
  }
  static const char* const kNames[] = {"code", "name", "metri"};
  const char* v[3];
  if (!collect_attributes(attrs, kNames, v)) {
    fail_and_drop(st, st.stmt_main);
    return;
  }
  if (st.level == 1)
    hold_route(st, v[0], v[1], v[2]);
  else
    store_route_without_line(st, v[0], v[1], v[2]);
}

void load_route_section(LoaderState& st, Attributes attrs) {
  // At level 1 the statement never exists, so every ItnTrt is ignored.
  if (!item_allowed(st, st.in_routes, st.stmt_route_sections) || !st.cur_route_code) return;
  static const char* const kNames[] = {"sub", "idTrt", "metri"};  // metri is required but not stored
  const char* v[3];
  if (!collect_attributes(attrs, kNames, v)) {
    fail_and_drop(st, st.stmt_route_sections);
    return;
  }
  db::Statement& stmt = st.stmt_route_sections;
  stmt.rebind();
  stmt.text(1, st.cur_route_code->c_str(), static_cast<int>(st.cur_route_code->size()));
  stmt.integer(2, to_int(v[0]));
  stmt.integer(3, to_int(v[1]));
  store_row(st, stmt);
}

void load_std_trip_begin(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_routes, st.stmt_std_trips) || st.cur_std_trip_id >= 0) return;
  const char* route_code = current_route_code(st);
  if (!route_code) return;
  static const char* const kNames[] = {"id", "tempo"};
  const char* v[2];
  if (!collect_attributes(attrs, kNames, v)) {
    fail_and_drop(st, st.stmt_std_trips);
    return;
  }
  // Kept even when the row is refused; a negative id makes the trip's StdFmt be ignored.
  st.cur_std_trip_id = to_int(v[0]);
  db::Statement& stmt = st.stmt_std_trips;
  stmt.rebind();
  stmt.integer(1, st.cur_std_trip_id);
  stmt.text(2, route_code);
  stmt.integer(3, to_int(v[1]));
  store_row(st, stmt);
}

void load_std_trip_stop(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_routes, st.stmt_std_trip_times) || st.cur_std_trip_id < 0) return;
  static const char* const kNames[] = {"sub", "code", "metri", "arriva", "parte", "primaria", "facolt", "nonferma"};
  enum { kSub, kCode, kMetri, kArriva, kParte, kPrimaria, kFacolt, kNonferma };
  const char* v[8];
  if (!collect_attributes(attrs, kNames, v)) {
    fail_and_drop(st, st.stmt_std_trip_times);
    return;
  }
  db::Statement& stmt = st.stmt_std_trip_times;
  stmt.rebind();
  stmt.integer(1, st.cur_std_trip_id);
  stmt.integer(2, to_int(v[kSub]));
  stmt.text(3, v[kCode]);
  stmt.real(4, to_real(v[kMetri]));
  stmt.integer(5, to_int(v[kArriva]));
  stmt.integer(6, to_int(v[kParte]));
  stmt.integer(7, to_flag(v[kPrimaria]));
  stmt.integer(8, to_flag(v[kFacolt]));
  stmt.integer(9, to_flag(v[kNonferma]));
  store_row(st, stmt);
}

void load_std_trip_end(LoaderState& st) { st.cur_std_trip_id = -1; }

void load_route_end(LoaderState& st) {
  // Runs whatever `failed` says: an Itn end without a current route ends the load.
  if (st.level == 1) {
    if (!st.cur_route) fail_and_drop(st, st.stmt_main);
    st.cur_route.reset();
    return;
  }
  if (!st.cur_route_code) {
    fail_and_drop(st, st.stmt_main);
    st.stmt_route_sections.finalize();
  }
  st.cur_route_code.reset();
}

void load_routes_end(LoaderState& st) {
  end_section(st, st.in_routes,
              {&st.stmt_main, &st.stmt_route_sections, &st.stmt_std_trips, &st.stmt_std_trip_times});
}

}  // namespace vetrix::ingest
