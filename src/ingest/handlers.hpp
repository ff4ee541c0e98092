// The element handlers named in the element table (elements.cpp). The reader
// calls a start handler only once it has admitted the element (it stands
// where it may, its required attributes are all there: see reader.cpp);
// handlers bind the values, store rows and keep what the items inside need.
#pragma once

#include "ingest/elements.hpp"
#include "ingest/loader_state.hpp"
#include "ingest/problems.hpp"

namespace vetrix::ingest {

// OrxXml: the communication header (header.cpp). Sets `in_root` once the
// row is stored, and `level` when the level is one it knows.
void load_header(LoaderState& st, const Element& e, const Values& v);

// Fermate / Fmt (stops.cpp).
void load_stops_begin(LoaderState& st, const Element& e, const Values& v);
void load_stop(LoaderState& st, const Element& e, const Values& v);
void load_stops_end(LoaderState& st);

// Rivendite / Riv (sales_points.cpp).
void load_sales_points_begin(LoaderState& st, const Element& e, const Values& v);
void load_sales_point(LoaderState& st, const Element& e, const Values& v);
void load_sales_points_end(LoaderState& st);

// Cadenze / Cad (cadences.cpp).
void load_cadences_begin(LoaderState& st, const Element& e, const Values& v);
void load_cadence(LoaderState& st, const Element& e, const Values& v);
void load_cadences_end(LoaderState& st);

// Calendario / Kal (calendar.cpp).
void load_calendar_begin(LoaderState& st, const Element& e, const Values& v);
void load_calendar_day(LoaderState& st, const Element& e, const Values& v);
void load_calendar_end(LoaderState& st);

// Tratte / Trt (road_sections.cpp).
void load_road_sections_begin(LoaderState& st, const Element& e, const Values& v);
void load_road_section(LoaderState& st, const Element& e, const Values& v);
void load_road_sections_end(LoaderState& st);

// Drops the pending road section, which never had a Geom, and reports it (road_sections.cpp).
void drop_pending_road_section(LoaderState& st);

// Geom / Pt, for both levels (lines.cpp): the line of the current road
// section (level 2) or of the current route (level 1).
void load_geometry_begin(LoaderState& st, const Element& e, const Values& v);
void load_geometry_point(LoaderState& st, const Element& e, const Values& v);
void load_geometry_end(LoaderState& st);

// The line a Geom or Pt extends: that of the current route at level 1, of
// the current road section at level 2; null when there is no such item.
// `in_scope` is false where a Geom is not read at all (a route's Geom at
// level 2, which the route rebuild replaces).
PendingLine* current_line(LoaderState& st, bool* in_scope);

// The store step of a finished line, one per level: the road section row
// with its line (road_sections.cpp), the level-1 route row with its line
// (routes.cpp).
void store_road_section_with_line(LoaderState& st);
void store_route_with_line(LoaderState& st);

// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt (routes.cpp).
void load_routes_begin(LoaderState& st, const Element& e, const Values& v);
void load_route_begin(LoaderState& st, const Element& e, const Values& v);
void load_route_road_section(LoaderState& st, const Element& e, const Values& v);
void load_std_trip_begin(LoaderState& st, const Element& e, const Values& v);
void load_std_trip_stop(LoaderState& st, const Element& e, const Values& v);
void load_std_trip_end(LoaderState& st);
void load_route_end(LoaderState& st);
void load_routes_end(LoaderState& st);

// Reports the current level-1 route when its row was never attempted (it had
// no Geom, so it reached no table), for the reason `why` (routes.cpp).
void note_unstored_route(LoaderState& st, const Reason& why);

// Lotto / Ente / Linea / AzLinea / Gestore / Subappalto / Corsa / Periodo (lot.cpp).
void load_lot_begin(LoaderState& st, const Element& e, const Values& v);
void load_lot_end(LoaderState& st);
void load_body_begin(LoaderState& st, const Element& e, const Values& v);
void load_body_end(LoaderState& st);
void load_line_begin(LoaderState& st, const Element& e, const Values& v);
void load_line_end(LoaderState& st);
void load_company_line_begin(LoaderState& st, const Element& e, const Values& v);
void load_company_line_end(LoaderState& st);
void load_operator_begin(LoaderState& st, const Element& e, const Values& v);
void load_operator_end(LoaderState& st);
void load_subcontract_begin(LoaderState& st, const Element& e, const Values& v);
void load_subcontract_end(LoaderState& st);
void load_trip_begin(LoaderState& st, const Element& e, const Values& v);
void load_trip_end(LoaderState& st);
void load_period(LoaderState& st, const Element& e, const Values& v);

}  // namespace vetrix::ingest
