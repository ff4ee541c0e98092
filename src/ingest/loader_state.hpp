// The state shared by all element handlers during one parse.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "geo/gaia.hpp"

namespace vetrix::ingest {

// Level 2: the section (Trt) being read, held until its Geom ends.
struct PendingSection {
  int32_t id = 0;
  std::string from_stop;
  std::string to_stop;
  double length_m = 0;
  int32_t declared_points = -1;
  geo::DynamicLine points;  // none until the Geom starts
};

// Level 1: the route (Itn) being read, held until its Itn ends.
struct PendingRoute {
  std::string code;
  std::string name;
  double length_m = 0;
  int32_t declared_points = -1;
  geo::DynamicLine points;  // none until the Geom starts
};

// The open Lotto: codes of the enclosing elements, as a ladder in field order.
struct LotContext {
  int32_t body_id = -1;
  std::optional<std::string> line_code;
  std::optional<std::string> company_line_code;
  int32_t operator_id = -1;
  int32_t subcontractor_id = -1;
  int32_t trip_id = -1;
};

struct LoaderState {
  sqlite3* db = nullptr;
  bool failed = false;   // once set, handlers do nothing and the parse stops after the chunk
  bool in_root = false;  // the header row has been stored
  int32_t level = 0;     // 0 none, 1 for "1.0", 2 for "2.0"
  bool in_stops = false;
  bool in_sales_points = false;
  bool in_cadences = false;
  bool in_calendar = false;
  bool in_routes = false;
  bool in_sections = false;
  int32_t ignored_nested = 0;  // sections nested in the open one under its own name: ignored, their items fail
  std::unique_ptr<PendingRoute> cur_route;
  std::optional<std::string> cur_route_code;
  std::unique_ptr<PendingSection> cur_section;
  int32_t cur_std_trip_id = -1;
  std::unique_ptr<LotContext> lot;
  int32_t next_safe_id = 0;
  db::Statement stmt_main;  // the open section's main INSERT; at most one section is open
  db::Statement stmt_route_sections;
  db::Statement stmt_std_trips;
  db::Statement stmt_std_trip_times;
  db::Statement stmt_periods;
  db::Statement stmt_std_lines;
  db::Statement stmt_company_lines;
};

}  // namespace vetrix::ingest
