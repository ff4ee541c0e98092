// The comparisons, each a few set queries over the new database (`main`)
// and the old one (attached as `old`), storing what differs into Changes.
// Every function returns false after saying the engine's message.
#pragma once

#include "compare/changes.hpp"
#include "compare/compare.hpp"

namespace vetrix::compare {

bool compare_header(const db::Connection& db, Changes& changes);
bool compare_points(const db::Connection& db, Changes& changes, double metres);
bool compare_network(const db::Connection& db, Changes& changes, double metres);
bool compare_lines(const db::Connection& db, Changes& changes);
bool compare_standard_trips(const db::Connection& db, Changes& changes);
bool compare_trips(const db::Connection& db, Changes& changes);
// Per trip in both plans: the service days added and removed, as runs.
bool compare_service_days(const db::Connection& db, Changes& changes);
// Per company line: trips on each day of the week that begins on `monday`.
bool compare_trips_per_day(const db::Connection& db, Changes& changes, int64_t monday);

// The Monday of the first week (Monday to Sunday) that lies within both
// plans' validity; false when there is none.
bool first_common_week(const db::Connection& db, int64_t& monday);

}  // namespace vetrix::compare
