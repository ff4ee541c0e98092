// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt: routes, their road sections
// (level 2), their standard trips and timetables, all in one transaction. At
// level 1 a route is held in memory and stored with its line when its Geom
// ends (lines.cpp); at level 2 its row is stored at once, without a line.
#include <memory>

#include "geo/blobs.hpp"
#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/problems.hpp"
#include "ingest/section_pattern.hpp"

namespace vetrix::ingest {

namespace {
namespace t = db::tables;
constexpr int kRouteLineParam = t::kRoutes.param("geometry");
constexpr int kRouteCodeParam = t::kRouteRoadSections.param("codice_percorso");
constexpr int kStdTripRouteParam = t::kStdTrips.param("codice_percorso");
constexpr int kStdTripIdParam = t::kStdTripTimes.param("id_corsa_standard");
constexpr int kStdTripId = 0;          // the CorsaStd attribute that identifies it

// Binds the route's tpl_percorsi row without its line.
const Element& bind_route(db::Statement& stmt, const PendingRoute& route, char (&dates)[kMaxAttributes][11]) {
  const Element& e = element_of(Tag::route);
  stmt.rebind();
  bind_values(stmt, e, values_of(route.values), dates);
  return e;
}
}  // namespace

void note_unstored_route(LoaderState& st, const Reason& why) {
  if (st.level != 1 || !st.cur_route || st.cur_route->row_attempted) return;
  const Element& e = element_of(Tag::route);
  note_not_stored(st, st.cur_route->origin, item_key(e, values_of(st.cur_route->values)), e.table_name(), why);
}

void store_route_with_line(LoaderState& st) {
  // The route stays current whether its row is stored or refused.
  const PendingRoute& route = *st.cur_route;
  char dates[kMaxAttributes][11];
  const Element& e = bind_route(st.stmt_main, route, dates);
  geo::Blob line = geo::encode_line_blob(route.line.points.get());
  st.stmt_main.blob_owned(kRouteLineParam, line.data, line.size);
  st.cur_route->row_attempted = true;
  store_row_of(st, route.origin, st.stmt_main, e.table_name(),
               [&] { return item_key(e, values_of(route.values)); });
}

void load_routes_begin(LoaderState& st, const Element&, const Values&) {
  if (!begin_section(st, diag::Line::loading_routes,
                     {insert_of(st.stmt_main, Tag::route), insert_of(st.stmt_std_trips, Tag::std_trip),
                      insert_of(st.stmt_std_trip_times, Tag::std_trip_stop)}))
    return;
  // Only a level-2 route is a list of road sections.
  if (st.level != 2) return;
  const StatementSpec road_sections = insert_of(st.stmt_route_road_sections, Tag::route_road_section);
  if (!st.db->prepare(*road_sections.field, road_sections.sql.c_str())) {
    stop_if_engine_failed(st);
    st.failed = true;
  }
}

void load_route_begin(LoaderState& st, const Element& e, const Values& v) {
  auto route = std::make_unique<PendingRoute>();
  route->origin = origin_here(st);
  route->values.keep(v.v, e.attribute_count);
  st.cur_route = std::move(route);
  if (st.level == 1) return;  // held until its Geom ends
  char dates[kMaxAttributes][11];
  bind_route(st.stmt_main, *st.cur_route, dates);
  st.stmt_main.null(kRouteLineParam);
  store_row(st, st.stmt_main, e.table_name(), [&] { return item_key(e, v); });
}

void load_route_road_section(LoaderState& st, const Element& e, const Values& v) {
  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_route_road_sections;
  stmt.rebind();
  stmt.text(kRouteCodeParam, st.cur_route->code());
  bind_values(stmt, e, v, dates);
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v, {st.cur_route->code()}); });
}

void load_std_trip_begin(LoaderState& st, const Element& e, const Values& v) {
  // Kept even when the row is refused; a negative id makes the trip's StdFmt be ignored.
  st.cur_std_trip_id = to_int(v[kStdTripId]);
  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_std_trips;
  stmt.rebind();
  bind_values(stmt, e, v, dates);
  stmt.text(kStdTripRouteParam, st.cur_route->code());
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v); });
}

void load_std_trip_stop(LoaderState& st, const Element& e, const Values& v) {
  char dates[kMaxAttributes][11];
  db::Statement& stmt = st.stmt_std_trip_times;
  stmt.rebind();
  stmt.integer(kStdTripIdParam, st.cur_std_trip_id);
  bind_values(stmt, e, v, dates);
  store_row(st, stmt, e.table_name(), [&] { return item_key(e, v, {std::to_string(st.cur_std_trip_id)}); });
}

void load_std_trip_end(LoaderState& st) { st.cur_std_trip_id = -1; }

void load_route_end(LoaderState& st) {
  if (!st.failed) note_unstored_route(st, {diag::code_of(diag::Code::without_line), diag::text_of(diag::Id::row_route_without_line)});
  st.cur_route.reset();
}

void load_routes_end(LoaderState& st) {
  end_section(st, {&st.stmt_main, &st.stmt_route_road_sections, &st.stmt_std_trips, &st.stmt_std_trip_times});
}

}  // namespace vetrix::ingest
