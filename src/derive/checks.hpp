// Plausibility checks: what the database holds after the derived stages but
// cannot be right (a stop far from the route that serves it, a bus faster
// than a bus can go, a gap in a route line, a trip that never runs, ...).
// They only read the database and never change it, the exports or the exit
// status: each finding becomes one report row with effect "warning".
#pragma once

#include "context/context.hpp"

#include <string>
#include <vector>

namespace vetrix::derive {

// The thresholds the checks use.
constexpr double kFarFromRouteMetres = 100;  // a stop farther from a route line that serves it
constexpr double kTopSpeedKmh = 120;         // between consecutive stops, with a minute of rounding
constexpr double kGapMetres = 1;             // between consecutive road sections of a route

// What a check found: the element and report key of the item, its table and
// what cannot be right about it.
struct Finding {
  const char* element;  // as the element table writes it
  std::string key;
  const char* table;
  std::string problem;
  std::string code;  // the report's code of what the check found
};

// Runs every check, in a fixed order. A check whose query fails is skipped
// (the database's message is said).
std::vector<Finding> find_implausibilities(RunContext& ctx);

}  // namespace vetrix::derive
