// The parse driver: streams the document through Expat in 512-byte reads
// (see feed.hpp) and dispatches start and end tags, by name and in any letter
// case, to the element handlers. The reader knows nothing of what the
// handlers store.
#include <expat.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ingest/feed.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"

namespace vetrix::ingest {

namespace {

using StartHandler = void (*)(LoaderState&, Attributes);
using EndHandler = void (*)(LoaderState&);

struct Element {
  const char* name;
  StartHandler start;
  EndHandler end;  // null for elements without an end handler
};

template <void (*F)(LoaderState&)>
void without_attributes(LoaderState& st, Attributes) {
  F(st);
}

// The 26 elements of an OrxXml document; 16 of them have an end handler.
const Element kElements[] = {
    {"OrxXml", load_header, nullptr},
    {"Fermate", without_attributes<load_stops_begin>, load_stops_end},
    {"Fmt", load_stop, nullptr},
    {"Rivendite", without_attributes<load_sales_points_begin>, load_sales_points_end},
    {"Riv", load_sales_point, nullptr},
    {"Cadenze", without_attributes<load_cadences_begin>, load_cadences_end},
    {"Cad", load_cadence, nullptr},
    {"Calendario", without_attributes<load_calendar_begin>, load_calendar_end},
    {"Kal", load_calendar_day, nullptr},
    {"Tratte", without_attributes<load_sections_begin>, load_sections_end},
    {"Trt", load_section, nullptr},
    {"Geom", load_geometry_begin, load_geometry_end},
    {"Pt", load_geometry_point, nullptr},
    {"Percorsi", without_attributes<load_routes_begin>, load_routes_end},
    {"Itn", load_route_begin, load_route_end},
    {"ItnTrt", load_route_section, nullptr},
    {"CorsaStd", load_std_trip_begin, load_std_trip_end},
    {"StdFmt", load_std_trip_stop, nullptr},
    {"Lotto", load_lot_begin, load_lot_end},
    {"Ente", load_body_begin, load_body_end},
    {"Linea", load_line_begin, load_line_end},
    {"AzLinea", load_company_line_begin, load_company_line_end},
    {"Gestore", load_operator_begin, load_operator_end},
    {"Subappalto", load_subcontract_begin, load_subcontract_end},
    {"Corsa", load_trip_begin, load_trip_end},
    {"Periodo", load_period, nullptr},
};

// Finds the element of that name ignoring letter case; null for any other name.
// A cheap test of the first letter (ASCII, folded to lower case) skips most
// of the full comparisons.
const Element* find_element(const char* name) {
  const char first = static_cast<char>(name[0] | 0x20);
  for (const Element& e : kElements)
    if ((e.name[0] | 0x20) == first && strcasecmp(name, e.name) == 0) return &e;
  return nullptr;
}

void XMLCALL on_start_element(void* user_data, const XML_Char* name, const XML_Char** attrs) {
  if (const Element* e = find_element(name)) e->start(*static_cast<LoaderState*>(user_data), attrs);
}

void XMLCALL on_end_element(void* user_data, const XML_Char* name) {
  const Element* e = find_element(name);
  if (e && e->end) e->end(*static_cast<LoaderState*>(user_data));
}

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

}  // namespace

int load_xml(sqlite3* db, std::FILE* in, int* level) { return load_xml(db, in, level, kLongToken); }

int load_xml(sqlite3* db, std::FILE* in, int* level, std::size_t long_token) {
  LoaderState st;
  st.db = db;
  Parser parser(XML_ParserCreate(nullptr));
  if (!parser) {
    std::fputs("out of memory at line 0\n", stderr);
    return 0;
  }
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), on_start_element, on_end_element);

  int read_errno = 0;
  const FeedEnd end = feed_document(
      parser.get(), in, [&st] { return !st.failed; }, &read_errno, long_token);
  switch (end) {
    case FeedEnd::complete:
      break;
    case FeedEnd::read_error:
      std::fprintf(stderr, "errore di lettura del file XML: %s\n", std::strerror(read_errno));
      break;
    case FeedEnd::parse_error:
      std::fprintf(stderr, "%s at line %d\n", XML_ErrorString(XML_GetErrorCode(parser.get())),
                   static_cast<int>(XML_GetCurrentLineNumber(parser.get())));
      break;
    case FeedEnd::stopped:
      std::fputs("invalid XML\n", stderr);
      break;
  }
  if (level) *level = st.level;
  return end == FeedEnd::complete ? 1 : 0;
}

}  // namespace vetrix::ingest
