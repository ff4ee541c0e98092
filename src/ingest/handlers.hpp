// The element handlers called by the dispatch of the XML reader. Start
// handlers receive the parser's attribute list (name, value, ..., null); all
// work on the LoaderState and report structural errors only through `failed`.
#pragma once

#include "ingest/loader_state.hpp"

namespace vetrix::ingest {

using Attributes = const char**;

// OrxXml: the communication header (header.cpp).
void load_header(LoaderState& st, Attributes attrs);

// Fermate / Fmt (stops.cpp).
void load_stops_begin(LoaderState& st);
void load_stop(LoaderState& st, Attributes attrs);
void load_stops_end(LoaderState& st);

// Rivendite / Riv (sales_points.cpp).
void load_sales_points_begin(LoaderState& st);
void load_sales_point(LoaderState& st, Attributes attrs);
void load_sales_points_end(LoaderState& st);

// Cadenze / Cad (cadences.cpp).
void load_cadences_begin(LoaderState& st);
void load_cadence(LoaderState& st, Attributes attrs);
void load_cadences_end(LoaderState& st);

// Calendario / Kal (calendar.cpp).
void load_calendar_begin(LoaderState& st);
void load_calendar_day(LoaderState& st, Attributes attrs);
void load_calendar_end(LoaderState& st);

// Tratte / Trt (road_sections.cpp).
void load_sections_begin(LoaderState& st);
void load_section(LoaderState& st, Attributes attrs);
void load_sections_end(LoaderState& st);

// Geom / Pt, for both levels (lines.cpp): the line of the current section
// (level 2) or of the current route (level 1).
void load_geometry_begin(LoaderState& st, Attributes attrs);
void load_geometry_point(LoaderState& st, Attributes attrs);
void load_geometry_end(LoaderState& st);

// The store step of a finished line, one per level: the section row with its
// line (road_sections.cpp), the level-1 route row with its line (routes.cpp).
void store_section_with_line(LoaderState& st);

// Drops the pending section, which never had a Geom, and reports it (road_sections.cpp).
void note_dropped_section(LoaderState& st);
void store_route_with_line(LoaderState& st);

// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt (routes.cpp).
void load_routes_begin(LoaderState& st);
void load_route_begin(LoaderState& st, Attributes attrs);
void load_route_section(LoaderState& st, Attributes attrs);
void load_std_trip_begin(LoaderState& st, Attributes attrs);
void load_std_trip_stop(LoaderState& st, Attributes attrs);
void load_std_trip_end(LoaderState& st);
void load_route_end(LoaderState& st);
void load_routes_end(LoaderState& st);

// Lotto / Ente / Linea / AzLinea / Gestore / Subappalto / Corsa / Periodo (lot.cpp).
void load_lot_begin(LoaderState& st, Attributes attrs);
void load_lot_end(LoaderState& st);
void load_body_begin(LoaderState& st, Attributes attrs);
void load_body_end(LoaderState& st);
void load_line_begin(LoaderState& st, Attributes attrs);
void load_line_end(LoaderState& st);
void load_company_line_begin(LoaderState& st, Attributes attrs);
void load_company_line_end(LoaderState& st);
void load_operator_begin(LoaderState& st, Attributes attrs);
void load_operator_end(LoaderState& st);
void load_subcontract_begin(LoaderState& st, Attributes attrs);
void load_subcontract_end(LoaderState& st);
void load_trip_begin(LoaderState& st, Attributes attrs);
void load_trip_end(LoaderState& st);
void load_period(LoaderState& st, Attributes attrs);

}  // namespace vetrix::ingest
