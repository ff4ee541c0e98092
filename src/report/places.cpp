/*
 * Finds the map shape of a report finding, and reads the whole network for drawing. `Places::of`
 * picks a reader by the finding's element name; the readers take ids out of the key with
 * `key_part` and look the row up in the tpl_ tables. Section and route lines asked for by id go
 * through `line_at`, which keeps them in `lines_`. A lookup that finds nothing yields a shape
 * without points, which the callers here test before trying a wider place, down to the route.
 * `read_network` uses neither the findings nor the cache.
 */
#include "report/places.hpp"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <map>

#include "geo/blobs.hpp"
#include "report/report.hpp"

namespace vetrix::report {

namespace {

// Letters only before the first '=': "sub=3" passes, while "=3", "a1=3" and "77" do not.
// `key_part` relies on this to tell a new part from a further word of a value.
bool is_label(std::string_view token) {
  const std::size_t eq = token.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (std::size_t i = 0; i < eq; ++i)
    if (!std::isalpha(static_cast<unsigned char>(token[i]))) return false;
  return true;
}

// Ignores case, so "FMT" and "Fmt" name the same element.
bool is(const Finding& f, const char* element) { return strcasecmp(f.element.c_str(), element) == 0; }

// The first row of `sql` with `values` bound as texts, handed to `read`.
template <typename Read>
void query_one(const db::Connection& db, const char* sql, std::initializer_list<std::string> values, Read&& read) {
  db::Statement stmt;
  // When the statement cannot be prepared `read` is not called, so the caller keeps the defaults
  // it set beforehand: an empty code or no points.
  if (!stmt.prepare(db.get(), sql)) return;
  // SQLite numbers parameters from 1.
  int i = 1;
  for (const std::string& v : values) stmt.text(i++, v);
  stmt.each_row([&](const db::Row& row) {
    read(row);
    return false;
  });
}

Shape point_at(const db::Connection& db, const char* sql, const std::string& code) {
  Shape shape;
  query_one(db, sql, {code}, [&](const db::Row& row) {
    // A missing coordinate leaves the shape without points, the same answer as for an unknown
    // code.
    if (row.is_null(0) || row.is_null(1)) return;
    shape.points = {{row.real(0), row.real(1)}};
  });
  return shape;
}

// The line of the first row of `sql`, read once per `cache` key and then shared.
Shape line_at(const db::Connection& db, const char* sql, std::initializer_list<std::string> values,
              std::map<std::string, Shape>& cache) {
  // The statement is part of the cache key because sections and routes share one map: section "12"
  // and route "12" must not meet. The control character keeps the values apart from it and from
  // each other.
  std::string key = sql;
  for (const std::string& v : values) key += '\x1f' + v;
  const auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  // The entry is made before the query runs, so a line that was not found is remembered too and
  // not asked for again. The reference stays good because a std::map does not move its elements.
  Shape& shape = cache[key];
  // Set even when no row is found; whether there is a place shows in `points` being empty, not
  // here.
  shape.line = true;
  query_one(db, sql, values, [&](const db::Row& row) {
    const db::BlobView blob = row.blob(0);
    shape.points = geo::line_vertices(blob.data, blob.size);
  });
  return shape;
}

// Where a segment leaves its first shape: the shape's first point, or its last.
enum class From : unsigned char { start, end };

// A line of two points, or no place.
Shape segment(const Shape& from, const Shape& to, From leaving) {
  Shape shape;
  if (from.points.empty() || to.points.empty()) return shape;
  shape.line = true;
  // Arrives at the first point of `to` in both cases. With `from` (0,0)-(5,0) and `to`
  // (6,1)-(9,1), From::end gives (5,0)-(6,1) and From::start gives (0,0)-(6,1).
  shape.points = {leaving == From::end ? from.points.back() : from.points.front(), to.points.front()};
  return shape;
}

const char kStopPoint[] =
    "SELECT ST_X(geometry), ST_Y(geometry) FROM tpl_fermate WHERE codice_fermata = ? AND geometry IS NOT NULL";
const char kSalesPoint[] =
    "SELECT ST_X(geometry), ST_Y(geometry) FROM tpl_rivendite WHERE codice_rivendita = ? AND geometry IS NOT NULL";

}  // namespace

// Reads word by word. In "code=A B sub=3" with label "code", "code=A" opens the part, "B" is no
// label and extends the value to "A B", and "sub=3" closes it. The first part with the label wins.
std::string key_part(const std::string& key, const char* label) {
  std::string value;
  bool in_part = false;
  std::size_t start = 0;
  // The '=' belongs to the match, so label "id" does not take a part such as "idx=4".
  const std::string wanted = std::string(label) + "=";
  // Parts are space-separated "label=value"; a value may hold blanks.
  while (start <= key.size()) {
    std::size_t end = key.find(' ', start);
    if (end == std::string::npos) end = key.size();
    const std::string_view token(key.data() + start, end - start);
    if (is_label(token)) {
      if (in_part) return value;
      in_part = token.substr(0, wanted.size()) == wanted;
      if (in_part) value = std::string(token.substr(wanted.size()));
    } else if (in_part) {
      // Each blank passed is put back, even before an empty word, so double or trailing blanks in
      // the value survive.
      value += ' ';
      value += token;
    }
    start = end + 1;
  }
  return value;
}

// Points are not cached: each call runs its query.
Shape Places::stop(const std::string& code) { return point_at(db_, kStopPoint, code); }
Shape Places::sales_point(const std::string& code) { return point_at(db_, kSalesPoint, code); }

Shape Places::section(const std::string& id) {
  return line_at(db_, "SELECT geometry FROM tpl_tratte WHERE id_tratta = ?", {id}, lines_);
}

Shape Places::route(const std::string& code) {
  return line_at(db_, "SELECT geometry FROM tpl_percorsi WHERE codice_percorso = ? AND geometry IS NOT NULL", {code},
                 lines_);
}

// The route a standard trip (or a trip) runs on, then its line, read once per route.
Shape Places::route_of_std_trip(const std::string& id) {
  std::string code;
  query_one(db_, "SELECT codice_percorso FROM tpl_corse_standard WHERE id_corsa_standard = ?", {id},
            [&](const db::Row& row) { code = row.text(0); });
  // Without a code there is no line to ask for, and no empty entry is left in the cache.
  return code.empty() ? Shape{} : route(code);
}

// The route code is stored with the standard trip, so the trip is joined to it first.
Shape Places::route_of_trip(const std::string& id) {
  std::string code;
  query_one(db_,
            "SELECT s.codice_percorso FROM tpl_corse c JOIN tpl_corse_standard s USING (id_corsa_standard) "
            "WHERE c.id_corsa = ?",
            {id}, [&](const db::Row& row) { code = row.text(0); });
  return code.empty() ? Shape{} : route(code);
}

// A stop of a standard trip: the segment from the stop before for a time or
// speed warning, else the stop; the route when the row is not stored.
Shape Places::std_trip_stop(const Finding& f) {
  const std::string id = key_part(f.key, "id"), sub = key_part(f.key, "sub");
  // Latest first: stops[0] has the highest stored sub not above the one asked, stops[1] the one
  // before. With subs 1, 2 and 4 stored, sub=4 finds 4 and 2. A refused sub=3 finds 2 and 1, so
  // stops[0] would be another row's stop; that is why refused and unstored rows go on to the
  // route.
  std::vector<std::string> stops;
  db::Statement stmt;
  if (stmt.prepare(db_.get(),
                   "SELECT codice_fermata FROM tpl_corse_standard_orari WHERE id_corsa_standard = ? AND sub <= ? "
                   "ORDER BY sub DESC LIMIT 2")) {
    stmt.text(1, id);
    stmt.text(2, sub);
    stmt.each_row([&](const db::Row& row) { stops.emplace_back(row.text(0)); });
  }
  const bool segment_wanted = f.effect == Effect::warning && (f.code == diag::code_of(diag::Problem::check_too_fast) ||
                                                               f.code == diag::code_of(diag::Problem::check_backwards));
  if (segment_wanted && stops.size() == 2) {
    // The query runs backwards, so stops[1] comes first to draw the segment in travel order. A
    // stop has a single point, so the side it is left from makes no difference. If either stop has
    // no point, the stop alone is tried next.
    Shape s = segment(stop(stops[1]), stop(stops[0]), From::start);
    if (!s.points.empty()) return s;
  }
  // The row stored is the one of this sub only when the first found has it.
  if (!stops.empty() && f.effect != Effect::row_refused && f.effect != Effect::row_not_stored) {
    Shape s = stop(stops[0]);
    if (!s.points.empty()) return s;
  }
  // Also reached when the row is stored but its stop has no point.
  return route_of_std_trip(id);
}

// A section of a route: the gap from the section before for a gap warning,
// else the section; the route when the row is not stored.
Shape Places::route_section(const Finding& f) {
  const std::string route_code = key_part(f.key, "route"), sub = key_part(f.key, "sub");
  // Same order as in `std_trip_stop`: sections[0] is the highest sub not above the one asked,
  // sections[1] the section before it. These lines are read directly, outside `lines_`.
  std::vector<Shape> sections;
  db::Statement stmt;
  if (stmt.prepare(db_.get(),
                   "SELECT t.geometry FROM tpl_percorsi_tratte pt JOIN tpl_tratte t USING (id_tratta) "
                   "WHERE pt.codice_percorso = ? AND pt.sub <= ? ORDER BY pt.sub DESC LIMIT 2")) {
    stmt.text(1, route_code);
    stmt.text(2, sub);
    stmt.each_row([&](const db::Row& row) {
      Shape s;
      s.line = true;
      const db::BlobView blob = row.blob(0);
      s.points = geo::line_vertices(blob.data, blob.size);
      sections.push_back(std::move(s));
    });
  }
  // The gap runs from the last vertex of the section before to the first vertex of this one. With
  // fewer than two sections found, the choice falls to the section itself or the route.
  if (f.code == diag::code_of(diag::Problem::check_section_gap) && sections.size() == 2)
    return segment(sections[1], sections[0], From::end);
  if (!sections.empty() && f.effect != Effect::row_refused && f.effect != Effect::row_not_stored)
    return sections[0];
  return route(route_code);
}

Shape Places::of(const Finding& f) {
  // Such findings concern no single row, so they are turned away before the key is read.
  if (f.element.empty() || f.effect == Effect::document_unreadable || f.effect == Effect::section_discarded)
    return {};
  if (is(f, "Fmt")) return stop(key_part(f.key, "code"));
  if (is(f, "Riv")) return sales_point(key_part(f.key, "code"));
  if (is(f, "Trt")) return section(key_part(f.key, "id"));
  if (is(f, "Itn")) return route(key_part(f.key, "code"));
  if (is(f, "ItnTrt")) return route_section(f);
  if (is(f, "CorsaStd")) return route_of_std_trip(key_part(f.key, "id"));
  if (is(f, "StdFmt")) return std_trip_stop(f);
  // For both elements the "id" part is taken as the trip's id.
  if (is(f, "Corsa") || is(f, "Periodo")) return route_of_trip(key_part(f.key, "id"));
  return {};
}

// Needs at least one point, which `Places::of` does not promise, so the caller has to check first.
// Lengths are plain distances in the units of the coordinates. For (0,0), (4,0), (4,6) the total
// is 10 and half is 5: the first step uses 4, leaving 1 of the second step's 6, so t is 1/6 and
// the result (4,1).
std::pair<double, double> middle_of(const Shape& shape) {
  const auto& p = shape.points;
  if (p.size() == 1 || !shape.line) return p.front();
  double total = 0;
  for (std::size_t i = 1; i < p.size(); ++i) total += std::hypot(p[i].first - p[i - 1].first, p[i].second - p[i - 1].second);
  double left = total / 2;
  for (std::size_t i = 1; i < p.size(); ++i) {
    const double step = std::hypot(p[i].first - p[i - 1].first, p[i].second - p[i - 1].second);
    // Testing step > 0 avoids dividing zero by zero when neighbouring points coincide.
    if (step >= left && step > 0) {
      const double t = left / step;
      return {p[i - 1].first + t * (p[i].first - p[i - 1].first), p[i - 1].second + t * (p[i].second - p[i - 1].second)};
    }
    left -= step;
  }
  // Reached when all the points coincide, or when rounding leaves a remainder after the last step.
  return p.back();
}

Network read_network(const db::Connection& db, const std::string& schema) {
  Network net;
  const auto points = [&](const char* sql, std::vector<Network::Point>& into) {
    db::Statement stmt;
    if (!stmt.prepare(db.get(), sql)) return;
    stmt.each_row([&](const db::Row& row) {
      // ST_X of a NULL geometry is NULL, so rows without a place are left out.
      if (!row.is_null(1)) into.push_back({std::string(row.text(0)), row.real(1), row.real(2)});
    });
  };
  const auto lines = [&](const char* sql, std::vector<Network::Line>& into) {
    db::Statement stmt;
    if (!stmt.prepare(db.get(), sql)) return;
    stmt.each_row([&](const db::Row& row) {
      const db::BlobView blob = row.blob(1);
      Network::Line line{std::string(row.text(0)), geo::line_vertices(blob.data, blob.size)};
      // A line without vertices has nothing to draw and is dropped.
      if (!line.points.empty()) into.push_back(std::move(line));
    });
  };
  // A schema name cannot be a bound parameter, so it is joined into the text unquoted and has to
  // be a plain identifier, like the default.
  const std::string from = " FROM " + schema + ".";
  // The joined string is a temporary that lives until the end of this statement, so the pointer
  // stays valid throughout the call.
  points(("SELECT codice_fermata, ST_X(geometry), ST_Y(geometry)" + from + "tpl_fermate ORDER BY codice_fermata").c_str(),
         net.stops);
  points(("SELECT codice_rivendita, ST_X(geometry), ST_Y(geometry)" + from +
          "tpl_rivendite ORDER BY codice_rivendita").c_str(),
         net.sales_points);
  lines(("SELECT id_tratta, geometry" + from + "tpl_tratte ORDER BY id_tratta").c_str(), net.sections);
  lines(("SELECT codice_percorso, geometry" + from +
         "tpl_percorsi WHERE geometry IS NOT NULL ORDER BY codice_percorso").c_str(),
        net.routes);
  return net;
}

}  // namespace vetrix::report
