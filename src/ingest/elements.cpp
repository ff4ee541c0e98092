// The element table: one entry per OrxXml element (see elements.hpp), and the
// attribute collection, binding and report keys it drives.
#include "ingest/elements.hpp"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ingest/attributes.hpp"
#include "ingest/handlers.hpp"
#include "ingest/ingest.hpp"
#include "ingest/point_blob.hpp"
#include "report/key.hpp"

namespace vetrix::ingest {

namespace {

using B = Bind;
using R = Role;
using T = Tag;

namespace t = db::tables;

// The 26 elements of an OrxXml document, in the order of the tags.
constexpr Element kElements[] = {
    {"OrxXml", T::root, R::root, T::root, "", 0, &t::kHeader,
     {{"azienda", B::integer, "id_azienda"}, {"level", B::text, "livello"}, {"data", B::date, "data_ricezione"},
      {"inizio", B::date, "data_inizio"}, {"fine", B::date, "data_fine"}, {"agente", B::text, "mittente"},
      {"tipo", B::text, "tipo"}, {"nro", B::integer, "nro_protocollo"}},
     {{"nro", 7}}, load_header, nullptr},

    {"Fermate", T::stops, R::section, T::stops, "OrxXml", 0, &t::kStops, {}, {}, load_stops_begin, load_stops_end},
    {"Fmt", T::stop, R::item, T::stops, "Fermate", 0, &t::kStops,
     {{"code", B::text, "codice_fermata"}, {"name", B::text, "denominazione"}, {"ubic", B::text_or_null, "ubicazione"},
      {"x", B::point_x, "geometry"}, {"y", B::point_y, "geometry"}},
     {{"code", 0}}, load_stop, nullptr},

    {"Rivendite", T::sales_points, R::section, T::sales_points, "OrxXml", 0, &t::kSalesPoints, {}, {},
     load_sales_points_begin, load_sales_points_end},
    {"Riv", T::sales_point, R::item, T::sales_points, "Rivendite", 0, &t::kSalesPoints,
     {{"code", B::text, "codice_rivendita"}, {"name", B::text, "denominazione"},
      {"ragsoc", B::text_or_null, "ragione_sociale"}, {"ubic", B::text_or_null, "ubicazione"},
      {"chiuso", B::text_or_null, "chiusura"}, {"x", B::point_x, "geometry"}, {"y", B::point_y, "geometry"}},
     {{"code", 0}}, load_sales_point, nullptr},

    {"Cadenze", T::cadences, R::section, T::cadences, "OrxXml", 0, &t::kCadences, {}, {}, load_cadences_begin,
     load_cadences_end},
    {"Cad", T::cadence, R::item, T::cadences, "Cadenze", 0, &t::kCadences,
     {{"code", B::text, "cadenza"}, {"name", B::text, "denominazione"}}, {{"code", 0}}, load_cadence, nullptr},

    {"Calendario", T::calendar, R::section, T::calendar, "OrxXml", 0, &t::kCalendar, {}, {}, load_calendar_begin,
     load_calendar_end},
    {"Kal", T::calendar_day, R::item, T::calendar, "Calendario", 0, &t::kCalendar,
     {{"data", B::date, "data"}, {"code", B::text, "cadenza"}, {"note", B::text_or_null, "note"}},
     {{"data", 0}, {"code", 1}}, load_calendar_day, nullptr},

    {"Tratte", T::road_sections, R::section, T::road_sections, "OrxXml", 0, &t::kRoadSections, {}, {},
     load_road_sections_begin, load_road_sections_end},
    // Held until its Geom ends, then bound with its line.
    {"Trt", T::road_section, R::item, T::road_sections, "Tratte", 2, &t::kRoadSections,
     {{"id", B::integer, "id_tratta"}, {"fmIni", B::text, "codice_fermata_inizio"},
      {"fmFin", B::text, "codice_fermata_fine"}, {"metri", B::real, "lunghezza_metri"}},
     {{"id", 0, true}}, load_road_section, nullptr},

    // pts is required but never compared with the points that follow.
    {"Geom", T::geometry, R::line, T::root, "Trt Itn", 0, nullptr, {{"pts", B::none}}, {}, load_geometry_begin,
     load_geometry_end},
    {"Pt", T::geometry_point, R::line_point, T::root, "Geom", 0, nullptr, {{"x", B::real}, {"y", B::real}}, {},
     load_geometry_point, nullptr},

    {"Percorsi", T::routes, R::section, T::routes, "OrxXml", 0, &t::kRoutes, {}, {}, load_routes_begin,
     load_routes_end},
    // Level 2: stored at once with a NULL line; level 1: held until its Geom ends.
    {"Itn", T::route, R::item, T::routes, "Percorsi", 0, &t::kRoutes,
     {{"code", B::text, "codice_percorso"}, {"name", B::text_or_null, "denominazione"},
      {"metri", B::real, "lunghezza_metri"}},
     {{"code", 0}}, load_route_begin, load_route_end},
    // metri is required but not stored; the route's code is the handler's.
    {"ItnTrt", T::route_road_section, R::item, T::routes, "Itn", 2, &t::kRouteRoadSections,
     {{"sub", B::integer, "sub"}, {"idTrt", B::integer, "id_tratta"}, {"metri", B::none}},
     {{"route", kContext}, {"sub", 0}}, load_route_road_section, nullptr},
    // The route's code is the handler's.
    {"CorsaStd", T::std_trip, R::item, T::routes, "Itn", 0, &t::kStdTrips,
     {{"id", B::integer, "id_corsa_standard"}, {"tempo", B::integer, "durata_minuti"}}, {{"id", 0}},
     load_std_trip_begin, load_std_trip_end},
    // The standard trip's id is the handler's.
    {"StdFmt", T::std_trip_stop, R::item, T::routes, "CorsaStd", 0, &t::kStdTripTimes,
     {{"sub", B::integer, "sub"}, {"code", B::text, "codice_fermata"}, {"metri", B::real, "progressiva_metri"},
      {"arriva", B::integer, "arrivo_minuti"}, {"parte", B::integer, "partenza_minuti"},
      {"primaria", B::flag, "fermata_primaria"}, {"facolt", B::flag, "fermata_facoltativa"},
      {"nonferma", B::flag, "non_effettua_fermata"}},
     {{"id", kContext}, {"sub", 0}}, load_std_trip_stop, nullptr},

    // The lot's code updates the header row (bound by the handler).
    {"Lotto", T::lot, R::lot, T::lot, "OrxXml", 0, &t::kHeader, {{"code", B::integer}, {"name", B::none}},
     {{"code", 0}}, load_lot_begin, load_lot_end},
    {"Ente", T::body, R::lot_context, T::lot, "Lotto", 0, nullptr, {{"code", B::integer}, {"name", B::none}}, {},
     load_body_begin, load_body_end},
    // The enclosing Ente's code is the handler's.
    {"Linea", T::line, R::lot_item, T::lot, "Lotto", 0, &t::kStdLines,
     {{"sigla", B::text, "sigla_linea"}, {"name", B::text, "denominazione"},
      {"denom", B::text, "descrizione_percorso"}},
     {{"sigla", 0}, {"ente", kContext}}, load_line_begin, load_line_end},
    // The enclosing Linea's sigla and Ente's code are the handler's.
    {"AzLinea", T::company_line, R::lot_item, T::lot, "Lotto", 0, &t::kCompanyLines,
     {{"sigla", B::text, "codice_linea_aziendale"}}, {{"sigla", 0}}, load_company_line_begin, load_company_line_end},
    {"Gestore", T::op, R::lot_context, T::lot, "Lotto", 0, nullptr, {{"code", B::integer}, {"name", B::none}}, {},
     load_operator_begin, load_operator_end},
    {"Subappalto", T::subcontract, R::lot_context, T::lot, "Lotto", 0, nullptr,
     {{"code", B::integer}, {"name", B::none}}, {}, load_subcontract_begin, load_subcontract_end},
    // The enclosing elements give the company line, the operator and the
    // subcontractor, and the lot's numbering the safe id.
    {"Corsa", T::trip, R::lot_item, T::lot, "Lotto", 0, &t::kTrips,
     {{"id", B::integer, "id_corsa"}, {"v", B::text, "verso"}, {"code", B::text_or_null, "codice_corsa_aziendale"},
      {"idStd", B::integer, "id_corsa_standard"}, {"parte", B::clock, "partenza_minuti"},
      {"enteCode", B::integer, "id_ente"}, {"enteName", B::none}},
     {{"id", 0}}, load_trip_begin, load_trip_end},
    // The enclosing Corsa's id is the handler's.
    {"Periodo", T::period, R::lot_item, T::lot, "Corsa", 0, &t::kPeriods,
     {{"inizio", B::date, "data_inizio"}, {"fine", B::date, "data_fine"}, {"code", B::text, "cadenza"},
      {"excl", B::flag, "periodo_esclusione"}},
     {{"id", kContext}, {"inizio", 0}, {"fine", 1}, {"code", 2}}, load_period, nullptr},
};

// Names start with a letter: comparing the first one folded to lower case
// skips most full comparisons.
bool same_name(const char* a, const char* b) { return (a[0] | 0x20) == (b[0] | 0x20) && strcasecmp(a, b) == 0; }

}  // namespace

int too_many(const char*) { std::abort(); }

// Walks the table in order and compares whole names, so "ITN" finds Itn and not ItnTrt. The
// pointer leads into the static table: it stays valid for the whole run and may be kept.
const Element* find_element(const char* name) {
  for (const Element& e : kElements)
    if (same_name(name, e.name)) return &e;
  return nullptr;
}

// The tag's value is the index: Tag::stop is 2 and kElements[2] is Fmt. The enumerators and the
// entries must therefore keep the same order and change together, or the later tags fetch another
// element's entry.
const Element& element_of(Tag tag) { return kElements[static_cast<int>(tag)]; }

// Stores pointers into the parser's list, not copies, so the values last no longer than that list;
// an item needed later has to be kept as KeptValues. An empty attribute counts as present. A Fmt
// with code, name, x and y but no ubic returns 2, the index of ubic in its entry.
int collect_values(const Element& e, const char** attrs, Values& values) {
  // Null is how the last loop recognises an absent attribute, so what an earlier element left in
  // the slots must go first.
  for (int k = 0; k < e.attribute_count; ++k) values.v[k] = nullptr;
  // Names and values alternate, hence the step of two. A name the entry does not list is passed
  // over without an error.
  for (const char** a = attrs; a[0] != nullptr; a += 2) {
    for (int k = 0; k < e.attribute_count; ++k)
      if (same_name(a[0], e.attributes[k].name)) {
        // Overwriting is what lets the later of two matches win. Expat refuses an exact duplicate,
        // but "code" and "CODE" are different names to it and both arrive here.
        values.v[k] = a[1];
        break;
      }
  }
  // Goes by the order of the entry, not of the document, so the same gap is reported however the
  // attributes were written.
  for (int k = 0; k < e.attribute_count; ++k)
    if (values.v[k] == nullptr) return k;
  return -1;
}

// The result points into the strings of `kept`, which must neither change nor go away while it is
// in use. Slots from kept.count on stay null.
Values values_of(const KeptValues& kept) {
  Values v;
  for (int k = 0; k < kept.count; ++k) v.v[k] = kept.text[k].c_str();
  return v;
}

// Converts leniently and rejects nothing: "12a" bound as an integer stores 12. Telling the user
// about such a value is the work of replaced_value. Columns filled from enclosing elements have no
// attribute here, so the handler binds them itself.
void bind_values(db::Statement& stmt, const Element& e, const Values& values, char (&dates)[kMaxAttributes][11]) {
  for (int k = 0; k < e.attribute_count; ++k) {
    const Attribute& a = e.attributes[k];
    const char* text = values[k];
    // Attributes without a column, such as the name of a Lotto, are required in the document but
    // have no parameter to bind.
    if (a.param == 0) continue;
    switch (a.bind) {
      case Bind::none:
      case Bind::point_y:  // bound with its x
        break;
      case Bind::text:
        stmt.text(a.param, text);
        break;
      case Bind::text_or_null:
        stmt.text_or_null(a.param, text);
        break;
      case Bind::integer:
        stmt.integer(a.param, to_int(text));
        break;
      case Bind::real:
        stmt.real(a.param, to_real(text));
        break;
      case Bind::flag:
        stmt.integer(a.param, to_flag(text));
        break;
      case Bind::date:
        // Each attribute has its own buffer of ten characters and the terminator. Periodo binds
        // two dates, from slots 0 and 1; with a single buffer the second would overwrite the first
        // before the statement runs.
        xml_date_to_iso(text, dates[k]);
        stmt.text(a.param, dates[k]);
        break;
      case Bind::point_x:
        // The y is taken from the next slot, so an entry must list its point_y right after its
        // point_x. In Fmt x is attribute 3 and y is 4, and both name the geometry column.
        bind_point(stmt, a.param, text, values[k + 1]);
        break;
      case Bind::clock:
        stmt.integer(a.param, clock_minutes(text));
        break;
    }
  }
}

// "07:35" gives 7 * 60 + 35 = 455. Copying two bytes ends the hours there whatever the third byte
// is, so "07135" gives 455 as well. Hours are not capped: "24:10" gives 1450.
int clock_minutes(const char* hhmm) {
  const char hours[3] = {hhmm[0], hhmm[1], '\0'};
  return to_int(hours) * 60 + to_int(hhmm + 3);
}

namespace {
// The six blanks of the C locale, which strtoll and strtod also skip in front of a number.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether only blanks follow `end`.
bool blank_after(const char* end) {
  while (is_blank(*end)) ++end;
  // The terminator is not a blank, so the loop cannot run past the end of the text.
  return *end == '\0';
}

}  // namespace

// Applies strict tests to what bind_values converts leniently. The stored value it quotes comes
// from the same helpers that do the binding, so the report and the row agree; a change to one
// conversion must be made in both functions.
Replacement replaced_value(Bind bind, const char* text) {
  switch (bind) {
    case Bind::integer: {
      // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
      // condemn a good number.
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(text, &end, 10);
      // `end` equal to `text` means that no digits were found. "12 " passes, while "12a" is
      // reported as not a number with 12 as the stored value.
      if (end == text || !blank_after(end))
        return {diag::code_of(diag::Code::not_a_number),
                diag::format<diag::Id::row_not_an_integer>(text, std::to_string(to_int(text)).c_str())};
      // The 64-bit parse lets 3000000000 be read in full and then fail the 32-bit limits; ERANGE
      // covers numbers too long even for 64 bits.
      if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return {diag::code_of(diag::Code::out_of_range),
                diag::format<diag::Id::row_out_of_range>(text, std::to_string(to_int(text)).c_str())};
      return {};
    }
    case Bind::real:
    case Bind::point_x:
    case Bind::point_y: {
      char* end = nullptr;
      const double x = std::strtod(text, &end);
      // strtod also accepts "inf" and "nan" and turns "1e999" into infinity. These are well
      // formed, so they fail only the finite test and end up as out of range, whereas "12m" is not
      // a number.
      if (end != text && blank_after(end) && std::isfinite(x)) return {};
      char stored[32];
      // Fifteen significant digits show a decimal such as 0.1 as it was written, without the tail
      // of its binary form, and fit the buffer with sign and exponent.
      std::snprintf(stored, sizeof stored, "%.15g", to_real(text));
      if (end == text || !blank_after(end))
        return {diag::code_of(diag::Code::not_a_number), diag::format<diag::Id::row_not_a_number>(text, stored)};
      return {diag::code_of(diag::Code::out_of_range), diag::format<diag::Id::row_out_of_range>(text, stored)};
    }
    case Bind::date: {
      char iso[11];
      // Only the verdict matters here; the converted date is dropped.
      if (xml_date_to_iso(text, iso)) return {};
      return {diag::code_of(diag::Code::no_such_date), diag::format<diag::Id::row_no_such_date>(text, kMalformedDate)};
    }
    case Bind::clock: {
      // The tests run left to right and stop at the first that fails, so a short text ends at its
      // terminator and no byte beyond it is read. The casts are needed because isdigit is
      // undefined for negative char values, such as the bytes of accented letters.
      const bool digits = std::isdigit(static_cast<unsigned char>(text[0])) &&
                          std::isdigit(static_cast<unsigned char>(text[1])) && text[2] == ':' &&
                          std::isdigit(static_cast<unsigned char>(text[3])) &&
                          std::isdigit(static_cast<unsigned char>(text[4]));
      // The tens digit alone bounds the minutes: 23:59 passes, while 24:00 and 12:60 do not.
      if (digits && (text[0] - '0') * 10 + (text[1] - '0') < 24 && text[3] < '6') return {};
      const int minutes = clock_minutes(text);
      // One minute takes a message of its own. "00-01" gives 1, and "00:-1" gives -1 because the
      // minutes may carry a sign.
      return {diag::code_of(diag::Code::not_a_time), minutes == 1 || minutes == -1
                                       ? diag::format<diag::Id::row_not_a_time_one>(text, minutes)
                                       : diag::format<diag::Id::row_not_a_time>(text, minutes)};
    }
    // Texts are stored as written and a flag turns whatever it is given into 0 or 1, so there is
    // no replaced value to report.
    default:
      return {};
  }
}

// Needs complete values, that is, a collect_values that returned -1. Parts follow the entry's key:
// for a StdFmt the first is the id from `context` and the second its own sub. A context value the
// caller did not give leaves its label with an empty text, and surplus ones are ignored.
std::string item_key(const Element& e, const Values& values, std::initializer_list<std::string> context) {
  report::Key key;
  auto next = context.begin();
  for (int k = 0; k < e.key_count; ++k) {
    const KeyPart& part = e.key[k];
    if (part.attribute == kContext)
      key.add(part.label, next != context.end() ? *next++ : std::string());
    else if (part.as_number)
      key.add(part.label, std::to_string(to_int(values[part.attribute])));
    else
      key.add(part.label, values[part.attribute]);
  }
  return key.take();
}

// Works on the parser's raw list because an element that is not read may lack required attributes.
// It returns within the first part that is not context, so a Periodo is named by its inizio alone
// and a StdFmt by its sub.
std::string unread_key(const Element& e, const char** attrs) {
  for (int k = 0; k < e.key_count; ++k) {
    if (e.key[k].attribute == kContext) continue;
    const char* name = e.attributes[e.key[k].attribute].name;
    const char* value = nullptr;
    // The scan does not stop at a match, so the later of two wins, as in collect_values.
    for (const char** a = attrs; a[0] != nullptr; a += 2)
      if (same_name(a[0], name)) value = a[1];
    return value ? report::Key().add(name, value).take() : std::string();
  }
  // Reached by elements whose key has no attribute of their own, such as Geom.
  return "";
}

}  // namespace vetrix::ingest
