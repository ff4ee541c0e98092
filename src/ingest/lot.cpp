// Lotto and its elements. Not built yet: a Lotto fails the parse.
#include "ingest/handlers.hpp"

namespace vetrix::ingest {

void load_lot_begin(LoaderState& st, Attributes) { st.failed = true; }
void load_lot_end(LoaderState&) {}
void load_body_begin(LoaderState&, Attributes) {}
void load_body_end(LoaderState&) {}
void load_line_begin(LoaderState&, Attributes) {}
void load_line_end(LoaderState&) {}
void load_company_line_begin(LoaderState&, Attributes) {}
void load_company_line_end(LoaderState&) {}
void load_operator_begin(LoaderState&, Attributes) {}
void load_operator_end(LoaderState&) {}
void load_subcontract_begin(LoaderState&, Attributes) {}
void load_subcontract_end(LoaderState&) {}
void load_trip_begin(LoaderState&, Attributes) {}
void load_trip_end(LoaderState&) {}
void load_period(LoaderState&, Attributes) {}

}  // namespace vetrix::ingest
