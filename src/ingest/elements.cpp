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

namespace vetrix::ingest {

namespace {

using B = Bind;
using R = Role;
using T = Tag;

// The 26 elements of an OrxXml document, in the order of the tags.
const Element kElements[] = {
    {"OrxXml", T::root, R::root, T::root, "", 0,
     {{"azienda", B::integer, 1}, {"level", B::text, 7}, {"data", B::date, 8}, {"inizio", B::date, 4},
      {"fine", B::date, 5}, {"agente", B::text, 3}, {"tipo", B::text, 6}, {"nro", B::integer, 9}}, 8,
     "tpl_comunicazione", {{"nro", 7}}, 1, load_header, nullptr},

    {"Fermate", T::stops, R::section, T::stops, "OrxXml", 0, {}, 0, "tpl_fermate", {}, 0,
     load_stops_begin, load_stops_end},
    {"Fmt", T::stop, R::item, T::stops, "Fermate", 0,
     {{"code", B::text, 1}, {"name", B::text, 2}, {"ubic", B::text_or_null, 3}, {"x", B::point_x, 4},
      {"y", B::point_y, 4}}, 5,
     "tpl_fermate", {{"code", 0}}, 1, load_stop, nullptr},

    {"Rivendite", T::sales_points, R::section, T::sales_points, "OrxXml", 0, {}, 0, "tpl_rivendite", {}, 0,
     load_sales_points_begin, load_sales_points_end},
    {"Riv", T::sales_point, R::item, T::sales_points, "Rivendite", 0,
     {{"code", B::text, 1}, {"name", B::text, 2}, {"ragsoc", B::text_or_null, 3}, {"ubic", B::text_or_null, 4},
      {"chiuso", B::text_or_null, 5}, {"x", B::point_x, 6}, {"y", B::point_y, 6}}, 7,
     "tpl_rivendite", {{"code", 0}}, 1, load_sales_point, nullptr},

    {"Cadenze", T::cadences, R::section, T::cadences, "OrxXml", 0, {}, 0, "tpl_cadenze", {}, 0,
     load_cadences_begin, load_cadences_end},
    {"Cad", T::cadence, R::item, T::cadences, "Cadenze", 0, {{"code", B::text, 1}, {"name", B::text, 2}}, 2,
     "tpl_cadenze", {{"code", 0}}, 1, load_cadence, nullptr},

    {"Calendario", T::calendar, R::section, T::calendar, "OrxXml", 0, {}, 0, "tpl_calendario", {}, 0,
     load_calendar_begin, load_calendar_end},
    {"Kal", T::calendar_day, R::item, T::calendar, "Calendario", 0,
     {{"data", B::date, 1}, {"code", B::text, 2}, {"note", B::text_or_null, 3}}, 3,
     "tpl_calendario", {{"data", 0}, {"code", 1}}, 2, load_calendar_day, nullptr},

    {"Tratte", T::road_sections, R::section, T::road_sections, "OrxXml", 0, {}, 0, "tpl_tratte", {}, 0,
     load_road_sections_begin, load_road_sections_end},
    // Held until its Geom ends, then bound with its line at parameter 5.
    {"Trt", T::road_section, R::item, T::road_sections, "Tratte", 2,
     {{"id", B::integer, 1}, {"fmIni", B::text, 2}, {"fmFin", B::text, 3}, {"metri", B::real, 4}}, 4,
     "tpl_tratte", {{"id", 0, true}}, 1, load_road_section, nullptr},

    // pts is required but never compared with the points that follow.
    {"Geom", T::geometry, R::line, T::root, "Trt Itn", 0, {{"pts", B::none, 0}}, 1, nullptr, {}, 0,
     load_geometry_begin, load_geometry_end},
    {"Pt", T::geometry_point, R::line_point, T::root, "Geom", 0, {{"x", B::real, 0}, {"y", B::real, 0}}, 2,
     nullptr, {}, 0, load_geometry_point, nullptr},

    {"Percorsi", T::routes, R::section, T::routes, "OrxXml", 0, {}, 0, "tpl_percorsi", {}, 0,
     load_routes_begin, load_routes_end},
    // Level 2: stored at once with a NULL line; level 1: held until its Geom ends.
    {"Itn", T::route, R::item, T::routes, "Percorsi", 0,
     {{"code", B::text, 1}, {"name", B::text_or_null, 2}, {"metri", B::real, 3}}, 3,
     "tpl_percorsi", {{"code", 0}}, 1, load_route_begin, load_route_end},
    // metri is required but not stored; the route's code is parameter 1.
    {"ItnTrt", T::route_road_section, R::item, T::routes, "Itn", 2,
     {{"sub", B::integer, 2}, {"idTrt", B::integer, 3}, {"metri", B::none, 0}}, 3,
     "tpl_percorsi_tratte", {{"route", kContext}, {"sub", 0}}, 2, load_route_road_section, nullptr},
    // The route's code is parameter 2.
    {"CorsaStd", T::std_trip, R::item, T::routes, "Itn", 0, {{"id", B::integer, 1}, {"tempo", B::integer, 3}}, 2,
     "tpl_corse_standard", {{"id", 0}}, 1, load_std_trip_begin, load_std_trip_end},
    // The standard trip's id is parameter 1.
    {"StdFmt", T::std_trip_stop, R::item, T::routes, "CorsaStd", 0,
     {{"sub", B::integer, 2}, {"code", B::text, 3}, {"metri", B::real, 4}, {"arriva", B::integer, 5},
      {"parte", B::integer, 6}, {"primaria", B::flag, 7}, {"facolt", B::flag, 8}, {"nonferma", B::flag, 9}}, 8,
     "tpl_corse_standard_orari", {{"id", kContext}, {"sub", 0}}, 2, load_std_trip_stop, nullptr},

    // The lot's code updates the header row.
    {"Lotto", T::lot, R::lot, T::lot, "OrxXml", 0, {{"code", B::integer, 1}, {"name", B::none, 0}}, 2,
     "tpl_comunicazione", {{"code", 0}}, 1, load_lot_begin, load_lot_end},
    {"Ente", T::body, R::lot_context, T::lot, "Lotto", 0, {{"code", B::integer, 0}, {"name", B::none, 0}}, 2,
     nullptr, {}, 0, load_body_begin, load_body_end},
    // The enclosing Ente's code is parameter 4.
    {"Linea", T::line, R::lot_item, T::lot, "Lotto", 0,
     {{"sigla", B::text, 1}, {"name", B::text, 2}, {"denom", B::text, 3}}, 3,
     "tpl_linee_standard", {{"sigla", 0}, {"ente", kContext}}, 2, load_line_begin, load_line_end},
    // The enclosing Linea's sigla and Ente's code are parameters 2 and 3.
    {"AzLinea", T::company_line, R::lot_item, T::lot, "Lotto", 0, {{"sigla", B::text, 1}}, 1,
     "tpl_linee_aziendali", {{"sigla", 0}}, 1, load_company_line_begin, load_company_line_end},
    {"Gestore", T::op, R::lot_context, T::lot, "Lotto", 0, {{"code", B::integer, 0}, {"name", B::none, 0}}, 2,
     nullptr, {}, 0, load_operator_begin, load_operator_end},
    {"Subappalto", T::subcontract, R::lot_context, T::lot, "Lotto", 0, {{"code", B::integer, 0}, {"name", B::none, 0}},
     2, nullptr, {}, 0, load_subcontract_begin, load_subcontract_end},
    // The enclosing elements give parameters 3, 7, 8 and the lot's numbering 10.
    {"Corsa", T::trip, R::lot_item, T::lot, "Lotto", 0,
     {{"id", B::integer, 1}, {"v", B::text, 4}, {"code", B::text_or_null, 2}, {"idStd", B::integer, 5},
      {"parte", B::clock, 6}, {"enteCode", B::integer, 9}, {"enteName", B::none, 0}}, 7,
     "tpl_corse", {{"id", 0}}, 1, load_trip_begin, load_trip_end},
    // The enclosing Corsa's id is parameter 1.
    {"Periodo", T::period, R::lot_item, T::lot, "Corsa", 0,
     {{"inizio", B::date, 2}, {"fine", B::date, 3}, {"code", B::text, 4}, {"excl", B::flag, 5}}, 4,
     "tpl_periodi", {{"id", kContext}, {"inizio", 0}, {"fine", 1}, {"code", 2}}, 4, load_period, nullptr},
};

// Names start with a letter: comparing the first one folded to lower case
// skips most full comparisons.
bool same_name(const char* a, const char* b) { return (a[0] | 0x20) == (b[0] | 0x20) && strcasecmp(a, b) == 0; }

}  // namespace

const Element* find_element(const char* name) {
  for (const Element& e : kElements)
    if (same_name(name, e.name)) return &e;
  return nullptr;
}

const Element& element_of(Tag tag) { return kElements[static_cast<int>(tag)]; }

int collect_values(const Element& e, const char** attrs, Values& values) {
  for (int k = 0; k < e.attribute_count; ++k) values.v[k] = nullptr;
  for (const char** a = attrs; a[0] != nullptr; a += 2) {
    for (int k = 0; k < e.attribute_count; ++k)
      if (same_name(a[0], e.attributes[k].name)) {
        values.v[k] = a[1];
        break;
      }
  }
  for (int k = 0; k < e.attribute_count; ++k)
    if (values.v[k] == nullptr) return k;
  return -1;
}

void bind_values(db::Statement& stmt, const Element& e, const Values& values, char (&dates)[kMaxAttributes][11]) {
  for (int k = 0; k < e.attribute_count; ++k) {
    const Attribute& a = e.attributes[k];
    const char* text = values[k];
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
        xml_date_to_iso(text, dates[k]);
        stmt.text(a.param, dates[k]);
        break;
      case Bind::point_x:
        bind_point(stmt, a.param, text, values[k + 1]);
        break;
      case Bind::clock:
        stmt.integer(a.param, clock_minutes(text));
        break;
    }
  }
}

int clock_minutes(const char* hhmm) {
  const char hours[3] = {hhmm[0], hhmm[1], '\0'};
  return to_int(hours) * 60 + to_int(hhmm + 3);
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether only blanks follow `end`.
bool blank_after(const char* end) {
  while (is_blank(*end)) ++end;
  return *end == '\0';
}

std::string quoted(const char* text) { return std::string("'") + text + "'"; }
}  // namespace

Replacement replaced_value(Bind bind, const char* text) {
  switch (bind) {
    case Bind::integer: {
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(text, &end, 10);
      if (end == text || !blank_after(end))
        return {"numero_non_valido", quoted(text) + " non è un numero intero: sostituito da " + std::to_string(to_int(text))};
      if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return {"numero_fuori_intervallo", quoted(text) + " è fuori dall'intervallo della colonna: sostituito da " +
                                               std::to_string(to_int(text))};
      return {};
    }
    case Bind::real:
    case Bind::point_x:
    case Bind::point_y: {
      char* end = nullptr;
      const double x = std::strtod(text, &end);
      if (end != text && blank_after(end) && std::isfinite(x)) return {};
      char stored[32];
      std::snprintf(stored, sizeof stored, "%.15g", to_real(text));
      if (end == text || !blank_after(end))
        return {"numero_non_valido", quoted(text) + " non è un numero: sostituito da " + stored};
      return {"numero_fuori_intervallo", quoted(text) + " è fuori dall'intervallo della colonna: sostituito da " + stored};
    }
    case Bind::date: {
      char iso[11];
      if (xml_date_to_iso(text, iso)) return {};
      return {"data_inesistente", "la data " + quoted(text) + " non esiste: sostituita da " + kMalformedDate};
    }
    case Bind::clock: {
      const bool digits = std::isdigit(static_cast<unsigned char>(text[0])) &&
                          std::isdigit(static_cast<unsigned char>(text[1])) && text[2] == ':' &&
                          std::isdigit(static_cast<unsigned char>(text[3])) &&
                          std::isdigit(static_cast<unsigned char>(text[4]));
      if (digits && (text[0] - '0') * 10 + (text[1] - '0') < 24 && text[3] < '6') return {};
      const int minutes = clock_minutes(text);
      return {"orario_non_valido", "l'orario " + quoted(text) + " non è un'ora del giorno: sostituito da " +
                                       std::to_string(minutes) + (minutes == 1 || minutes == -1 ? " minuto" : " minuti")};
    }
    default:
      return {};
  }
}

std::string item_key(const Element& e, const Values& values, std::initializer_list<std::string> context) {
  std::string key;
  auto next = context.begin();
  for (int k = 0; k < e.key_count; ++k) {
    const KeyPart& part = e.key[k];
    if (!key.empty()) key += ' ';
    key += part.label;
    key += '=';
    if (part.attribute == kContext)
      key += next != context.end() ? *next++ : std::string();
    else if (part.as_number)
      key += std::to_string(to_int(values[part.attribute]));
    else
      key += values[part.attribute];
  }
  return key;
}

std::string unread_key(const Element& e, const char** attrs) {
  for (int k = 0; k < e.key_count; ++k) {
    if (e.key[k].attribute == kContext) continue;
    const char* name = e.attributes[e.key[k].attribute].name;
    const char* value = nullptr;
    for (const char** a = attrs; a[0] != nullptr; a += 2)
      if (same_name(a[0], name)) value = a[1];
    return value ? std::string(name) + "=" + value : std::string();
  }
  return "";
}

}  // namespace vetrix::ingest
