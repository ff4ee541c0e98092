// Tratte / Trt and the Geom / Pt handlers. Not built yet: the section loader
// accepts nothing, so a Trt fails the parse.
#include "ingest/handlers.hpp"

namespace vetrix::ingest {

void load_sections_begin(LoaderState&) {}
void load_section(LoaderState& st, Attributes) { st.failed = true; }
void load_sections_end(LoaderState&) {}
void load_geometry_begin(LoaderState&, Attributes) {}
void load_geometry_point(LoaderState&, Attributes) {}
void load_geometry_end(LoaderState&) {}

}  // namespace vetrix::ingest
