// The element table: one line per OrxXml element, giving its English word and
// the handlers that load it (declared in handlers.hpp, one file per section).
#include "ingest/elements.hpp"

#include <strings.h>

namespace vetrix::ingest {

namespace {

template <void (*F)(LoaderState&)>
void without_attributes(LoaderState& st, Attributes) {
  F(st);
}

// The 26 elements of an OrxXml document; 16 of them have an end handler.
const Element kElements[] = {
    {"OrxXml", "header", load_header, nullptr},                                                // header.cpp
    {"Fermate", "stops", without_attributes<load_stops_begin>, load_stops_end},                // stops.cpp
    {"Fmt", "stop", load_stop, nullptr},                                                       // stops.cpp
    {"Rivendite", "sales points", without_attributes<load_sales_points_begin>, load_sales_points_end},  // sales_points.cpp
    {"Riv", "sales point", load_sales_point, nullptr},                                         // sales_points.cpp
    {"Cadenze", "cadences", without_attributes<load_cadences_begin>, load_cadences_end},       // cadences.cpp
    {"Cad", "cadence", load_cadence, nullptr},                                                 // cadences.cpp
    {"Calendario", "calendar", without_attributes<load_calendar_begin>, load_calendar_end},    // calendar.cpp
    {"Kal", "calendar day", load_calendar_day, nullptr},                                       // calendar.cpp
    {"Tratte", "sections", without_attributes<load_sections_begin>, load_sections_end},        // road_sections.cpp
    {"Trt", "section", load_section, nullptr},                                                 // road_sections.cpp
    {"Geom", "geometry", load_geometry_begin, load_geometry_end},                              // lines.cpp
    {"Pt", "geometry point", load_geometry_point, nullptr},                                    // lines.cpp
    {"Percorsi", "routes", without_attributes<load_routes_begin>, load_routes_end},            // routes.cpp
    {"Itn", "route", load_route_begin, load_route_end},                                        // routes.cpp
    {"ItnTrt", "route section", load_route_section, nullptr},                                  // routes.cpp
    {"CorsaStd", "standard trip", load_std_trip_begin, load_std_trip_end},                     // routes.cpp
    {"StdFmt", "standard trip stop", load_std_trip_stop, nullptr},                             // routes.cpp
    {"Lotto", "lot", load_lot_begin, load_lot_end},                                            // lot.cpp
    {"Ente", "body", load_body_begin, load_body_end},                                          // lot.cpp
    {"Linea", "line", load_line_begin, load_line_end},                                         // lot.cpp
    {"AzLinea", "company line", load_company_line_begin, load_company_line_end},               // lot.cpp
    {"Gestore", "operator", load_operator_begin, load_operator_end},                           // lot.cpp
    {"Subappalto", "subcontract", load_subcontract_begin, load_subcontract_end},               // lot.cpp
    {"Corsa", "trip", load_trip_begin, load_trip_end},                                         // lot.cpp
    {"Periodo", "period", load_period, nullptr},                                               // lot.cpp
};

}  // namespace

const Element* find_element(const char* name) {
  // A cheap test of the first letter (ASCII, folded to lower case) skips most
  // of the full comparisons.
  const char first = static_cast<char>(name[0] | 0x20);
  for (const Element& e : kElements)
    if ((e.name[0] | 0x20) == first && strcasecmp(name, e.name) == 0) return &e;
  return nullptr;
}

}  // namespace vetrix::ingest
