// The element handlers called by the dispatch of the XML reader. Start
// handlers receive the parser's attribute list (name, value, ..., null); all
// work on the LoaderState and report structural errors only through `failed`.
#pragma once

#include "ingest/loader_state.hpp"

namespace vetrix::ingest {

using Attributes = const char**;

// OrxXml: the communication header.
void load_header(LoaderState& st, Attributes attrs);

// Fermate / Fmt, Rivendite / Riv, Cadenze / Cad, Calendario / Kal.
void load_stops_begin(LoaderState& st);
void load_stop(LoaderState& st, Attributes attrs);
void load_stops_end(LoaderState& st);
void load_sales_points_begin(LoaderState& st);
void load_sales_point(LoaderState& st, Attributes attrs);
void load_sales_points_end(LoaderState& st);
void load_cadences_begin(LoaderState& st);
void load_cadence(LoaderState& st, Attributes attrs);
void load_cadences_end(LoaderState& st);
void load_calendar_begin(LoaderState& st);
void load_calendar_day(LoaderState& st, Attributes attrs);
void load_calendar_end(LoaderState& st);

// Tratte / Trt, and the Geom / Pt handlers of both levels.
void load_sections_begin(LoaderState& st);
void load_section(LoaderState& st, Attributes attrs);
void load_sections_end(LoaderState& st);
void load_geometry_begin(LoaderState& st, Attributes attrs);
void load_geometry_point(LoaderState& st, Attributes attrs);
void load_geometry_end(LoaderState& st);

// Level-1 branch of the geometry handlers: the line of the route being read.
void load_route_geometry_begin(LoaderState& st, Attributes attrs);
void load_route_geometry_point(LoaderState& st, Attributes attrs);
void load_route_geometry_end(LoaderState& st);

// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt.
void load_routes_begin(LoaderState& st);
void load_route_begin(LoaderState& st, Attributes attrs);
void load_route_section(LoaderState& st, Attributes attrs);
void load_std_trip_begin(LoaderState& st, Attributes attrs);
void load_std_trip_stop(LoaderState& st, Attributes attrs);
void load_std_trip_end(LoaderState& st);
void load_route_end(LoaderState& st);
void load_routes_end(LoaderState& st);

// Lotto / Ente / Linea / AzLinea / Gestore / Subappalto / Corsa / Periodo.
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
