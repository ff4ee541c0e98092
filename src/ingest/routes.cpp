// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt: routes, their sections (level
// 2), their standard trips and timetables, all in one transaction. At level 1
// a route is held in memory and stored with its line when its Geom ends
// (lines.cpp); at level 2 its row is stored at once, without a line.
#include <memory>

#include "geo/blobs.hpp"
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/section_pattern.hpp"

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

// Binds the code, name (NULL when empty) and length of the route's tpl_percorsi row.
void bind_route(db::Statement& stmt, const PendingRoute& route) {
  stmt.rebind();
  stmt.text(1, route.code);
  stmt.text_or_null(2, route.name.c_str());
  stmt.real(3, route.length_m);
}
// Reports the current level-1 route when its row was never attempted: it
// had no Geom, so it reached no table.
void drop_unstored_route(LoaderState& st, const char* why) {
  if (st.level != 1 || !st.cur_route || st.cur_route->row_attempted) return;
  note_not_stored(st, st.cur_route->origin, key_of({{"code", st.cur_route->code}}), "tpl_percorsi", why);
}
}  // namespace

void store_route_with_line(LoaderState& st) {
  // The route stays current whether its row is stored or refused.
  const PendingRoute& route = *st.cur_route;
  geo::Blob line = geo::encode_line_blob(route.line.points.get());
  bind_route(st.stmt_main, route);
  st.stmt_main.blob_owned(4, line.data, line.size);
  st.cur_route->row_attempted = true;
  store_row_of(st, route.origin, st.stmt_main, "tpl_percorsi", [&] { return key_of({{"code", route.code}}); });
}

void load_routes_begin(LoaderState& st) {
  if (!begin_section(st, st.in_routes, kRoutesProgress,
                     {{&st.stmt_main, kInsertRoute},
                      {&st.stmt_std_trips, kInsertStdTrip},
                      {&st.stmt_std_trip_times, kInsertStdTripTime}}))
    return;
  // Only a level-2 route is a list of sections.
  if (st.level == 2 && !st.stmt_route_sections.prepare(st.db, kInsertRouteSection)) {
    stop_if_engine_failed(st);
    st.failed = true;
  }
}

void load_route_begin(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_routes, st.stmt_main)) return;
  // An Itn inside another: the outer route is dropped and this one is not read.
  if (st.cur_route) {
    if (st.report) {
      drop_unstored_route(st, "Itn with an Itn inside");
      note_not_stored(st, attribute_key(attrs, "code"), "tpl_percorsi", "Itn inside another Itn");
    }
    st.cur_route.reset();
    return;
  }
  static const char* const kNames[] = {"code", "name", "metri"};
  enum { kCode, kName, kMetri };
  const char* v[3];
  if (!require_attributes(st, attrs, kNames, v)) return;
  auto route = std::make_unique<PendingRoute>();
  route->origin = origin_here(st);
  route->code = v[kCode];
  route->name = v[kName];
  route->length_m = to_real(v[kMetri]);
  st.cur_route = std::move(route);
  if (st.level == 1) return;  // held until its Geom ends
  bind_route(st.stmt_main, *st.cur_route);
  st.stmt_main.null(4);
  store_row(st, st.stmt_main, "tpl_percorsi", [&] { return key_of({{"code", v[kCode]}}); });
}

void load_route_section(LoaderState& st, Attributes attrs) {
  // At level 1 the statement never exists, so every ItnTrt is ignored.
  if (!item_allowed(st, st.in_routes, st.stmt_route_sections) || !st.cur_route) {
    if (st.report && !st.failed && st.in_routes)
      note_not_stored(st, attribute_key(attrs, "sub"), "tpl_percorsi_tratte",
                      st.level == 1 ? "ItnTrt in a level-1 document" : "ItnTrt outside an Itn");
    return;
  }
  static const char* const kNames[] = {"sub", "idTrt", "metri"};  // metri is required but not stored
  enum { kSub, kIdTrt, kMetri };
  const char* v[3];
  if (!require_attributes(st, attrs, kNames, v)) return;
  db::Statement& stmt = st.stmt_route_sections;
  stmt.rebind();
  stmt.text(1, st.cur_route->code);
  stmt.integer(2, to_int(v[kSub]));
  stmt.integer(3, to_int(v[kIdTrt]));
  store_row(st, stmt, "tpl_percorsi_tratte", [&] { return key_of({{"route", st.cur_route->code}, {"sub", v[kSub]}}); });
}

void load_std_trip_begin(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_routes, st.stmt_std_trips)) return;
  if (st.cur_std_trip_id >= 0 || !st.cur_route) {
    if (st.report && !st.failed)
      note_not_stored(st, attribute_key(attrs, "id"), "tpl_corse_standard",
                      st.cur_route ? "CorsaStd inside another CorsaStd" : "CorsaStd outside an Itn");
    return;
  }
  static const char* const kNames[] = {"id", "tempo"};
  enum { kId, kTempo };
  const char* v[2];
  if (!require_attributes(st, attrs, kNames, v)) return;
  // Kept even when the row is refused; a negative id makes the trip's StdFmt be ignored.
  st.cur_std_trip_id = to_int(v[kId]);
  db::Statement& stmt = st.stmt_std_trips;
  stmt.rebind();
  stmt.integer(1, st.cur_std_trip_id);
  stmt.text(2, st.cur_route->code);
  stmt.integer(3, to_int(v[kTempo]));
  store_row(st, stmt, "tpl_corse_standard", [&] { return key_of({{"id", v[kId]}}); });
}

void load_std_trip_stop(LoaderState& st, Attributes attrs) {
  if (!item_allowed(st, st.in_routes, st.stmt_std_trip_times)) return;
  if (st.cur_std_trip_id < 0) {
    if (st.report && !st.failed)
      note_not_stored(st, attribute_key(attrs, "sub"), "tpl_corse_standard_orari",
                      "StdFmt outside a CorsaStd (or of a negative id)");
    return;
  }
  static const char* const kNames[] = {"sub", "code", "metri", "arriva", "parte", "primaria", "facolt", "nonferma"};
  enum { kSub, kCode, kMetri, kArriva, kParte, kPrimaria, kFacolt, kNonferma };
  const char* v[8];
  if (!require_attributes(st, attrs, kNames, v)) return;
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
  store_row(st, stmt, "tpl_corse_standard_orari",
            [&] { return key_of({{"id", std::to_string(st.cur_std_trip_id)}, {"sub", v[kSub]}}); });
}

void load_std_trip_end(LoaderState& st) { st.cur_std_trip_id = -1; }

void load_route_end(LoaderState& st) {
  // Runs whatever `failed` says: an Itn end without a current route ends the load.
  if (!st.cur_route) st.failed = true;
  if (st.report && !st.failed) drop_unstored_route(st, "level-1 Itn without Geom");
  st.cur_route.reset();
}

void load_routes_end(LoaderState& st) {
  end_section(st, st.in_routes,
              {&st.stmt_main, &st.stmt_route_sections, &st.stmt_std_trips, &st.stmt_std_trip_times});
}

}  // namespace vetrix::ingest
