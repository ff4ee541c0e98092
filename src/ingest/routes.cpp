// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt. Not built yet: an Itn fails the parse.
#include "ingest/handlers.hpp"

namespace vetrix::ingest {

void load_route_geometry_begin(LoaderState&, Attributes) {}
void load_route_geometry_point(LoaderState&, Attributes) {}
void load_route_geometry_end(LoaderState&) {}
void load_routes_begin(LoaderState&) {}
void load_route_begin(LoaderState& st, Attributes) { st.failed = true; }
void load_route_section(LoaderState&, Attributes) {}
void load_std_trip_begin(LoaderState&, Attributes) {}
void load_std_trip_stop(LoaderState&, Attributes) {}
void load_std_trip_end(LoaderState&) {}
void load_route_end(LoaderState&) {}
void load_routes_end(LoaderState&) {}

}  // namespace vetrix::ingest
