// Where a report row is on the map, read back from the database: the point
// of a stop or a sales point, the stop-to-stop segment of a time or speed
// warning, the gap between two sections, the line of a section or of a
// route (and the route of a standard trip, a trip or one of its rows when
// the row itself is not stored); and the network the page draws.
#pragma once

#include <map>
#include <string>

#include "db/connection.hpp"
#include "report/forms.hpp"

namespace vetrix::report {

struct Finding;

// The value of part `label` of a report key ("id=1011 sub=2", label "sub":
// "2"); empty when the key has no such part.
std::string key_part(const std::string& key, const char* label);

class Places {
 public:
  explicit Places(const db::Connection& db) : db_(db) {}
  // The shape of the row (no points when it has no place).
  Shape of(const Finding& finding);

 private:
  Shape stop(const std::string& code);
  Shape sales_point(const std::string& code);
  Shape section(const std::string& id);
  Shape route(const std::string& code);
  Shape route_of_std_trip(const std::string& id);
  Shape route_of_trip(const std::string& id);
  Shape std_trip_stop(const Finding& finding);
  Shape route_section(const Finding& finding);

  const db::Connection& db_;
  std::map<std::string, Shape> lines_;  // the lines read so far, shared by the rows that name them
};

// The point halfway along the shape (its point, for a point).
std::pair<double, double> middle_of(const Shape& shape);

// The stops, sales points, sections and route lines of the database (of
// its attached database `schema`); parts whose tables are missing stay empty.
Network read_network(const db::Connection& db, const std::string& schema = "main");

}  // namespace vetrix::report
