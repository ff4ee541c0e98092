// Plausibility checks: what the database holds after the derived stages but
// cannot be right (a stop far from the route that serves it, a bus faster
// than a bus can go, a gap in a route line, a trip that never runs, ...).
// They only read the database: each finding is one report row with effect
// "warning", counted in the run's tally; they never change the database,
// the exports or the exit status.
#pragma once

#include <sqlite3.h>

#include "report/report.hpp"

namespace vetrix::derive {

// The thresholds the checks use.
constexpr double kFarFromRouteMetres = 100;  // a stop farther from a route line that serves it
constexpr double kTopSpeedKmh = 120;         // between consecutive stops, with a minute of rounding
constexpr double kGapMetres = 1;             // between consecutive road sections of a route

// Runs every check; with `problems`, each finding is a report row. A check
// whose query fails is skipped (the database's message is printed).
void check_plausibility(sqlite3* db, report::Report* problems, report::Tally& tally);

}  // namespace vetrix::derive
