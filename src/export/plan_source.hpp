// The service plan read from the database for the published feeds (GTFS,
// NeTEx): the stops that can be placed in WGS84, and one pass over the trips
// in id order merged with one read of tpl_giorni in primary-key order, each
// trip planned (service_plan.hpp) with its standard trip's stops.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <unordered_set>
#include <vector>

#include "context/diagnostics.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"
#include "export/service_plan.hpp"
#include "geo/wgs84.hpp"

namespace vetrix::exporter::plan {

// Every stop: code, name, location, X, Y (EPSG:3003), by code.
extern const char* const kStopsQuery;

// The stops of the plan and their WGS84 positions.
class Stops {
 public:
  Stops() = default;
  // The same stops with a transformation of their own: one transformation
  // is used by one thread at a time.
  Stops(const Stops& other) : excluded_(other.excluded_), found_(other.found_) {}
  Stops& operator=(const Stops&) = delete;

  // False when PROJ cannot set up the transformation.
  bool ready() const { return wgs84_.ready(); }
  // An excluded stop as found: its code, and its X, Y when it has a point.
  struct Excluded {
    std::string code;
    bool has_point;
    double x, y;
  };
  // Finds the stops without a point or outside a generous box around Italy:
  // they are left out with every trip that serves them (the pass says so).
  // False after printing a failed query.
  bool find_excluded(const db::Connection& db);
  bool excluded(const std::string& code) const { return excluded_.count(code) != 0; }
  // The excluded stops by code.
  const std::vector<Excluded>& excluded_stops() const { return found_; }
  // The WGS84 position of a row of kStopsQuery; false when it has none
  // inside the box.
  bool degrees(const db::Row& row, double& lat, double& lon) const;
  const geo::ToWgs84& wgs84() const { return wgs84_; }

 private:
  const geo::ToWgs84 wgs84_;
  std::unordered_set<std::string> excluded_;
  std::vector<Excluded> found_;
};

// The line as riders see it, run by one operating company: one GTFS route,
// one NeTEx Line.
struct RouteKey {
  std::string line;
  long long body;
  long long operator_id;
  bool operator<(const RouteKey& o) const {
    return std::tie(line, body, operator_id) < std::tie(o.line, o.body, o.operator_id);
  }
  // SIGLA-BODY-OPERATOR
  std::string id() const { return line + "-" + std::to_string(body) + "-" + std::to_string(operator_id); }
};

// The vertices of the LINESTRING in a geometry BLOB column; empty when the
// value is not one.
std::vector<std::pair<double, double>> line_vertices(const db::Row& row, int col);

// Distance from the first vertex along the line, in the metres of its plane
// coordinates, at each vertex.
std::vector<double> distances_along(const std::vector<std::pair<double, double>>& vertices);

// One trip as read from tpl_corse and its joins.
struct Trip {
  long long id;
  std::string code, direction, route_code;
  long long standard, departure, operator_id;
  std::string line;  // the standard line's code
  long long body;    // the public body of the line
  bool has_line;     // the route has a line geometry
  RouteKey route() const { return {line, body, operator_id}; }
};

// The trips with service days whose standard trip has stops, none of them
// excluded.
class TripPass {
 public:
  using Visit = std::function<bool(const Trip&, const std::vector<StopTime>&, const TripPlan&)>;
  TripPass(const db::Connection& db, diag::Channel& diag, const Stops& stops) : db_(db), diag_(diag), stops_(stops) {}
  // Calls `visit` for each trip in id order; false when a query failed
  // (said on `diag`) or `visit` returned false.
  bool run(const Visit& visit);
  // Malformed dates skipped, and trips left out for an excluded stop.
  long long bad_dates() const { return bad_dates_; }
  long long skipped_for_stops() const { return skipped_for_stops_; }
  // Trips left out because their departure is no minute of the day (a
  // document's 99:99 or -1:30): no time of theirs would mean what the plan says.
  long long skipped_for_departure() const { return skipped_for_departure_; }

 private:
  bool load_standard(long long standard);

  const db::Connection& db_;
  diag::Channel& diag_;
  const Stops& stops_;
  db::Statement standard_stops_;
  std::vector<StopTime> standard_;
  std::optional<long long> loaded_standard_;
  bool standard_uses_excluded_stop_ = false;
  long long bad_dates_ = 0, skipped_for_stops_ = 0, skipped_for_departure_ = 0;
};

}  // namespace vetrix::exporter::plan
