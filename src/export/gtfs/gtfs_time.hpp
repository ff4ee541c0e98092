// The GTFS time of a stop ("noon minus 12 h" of the service day) on the
// Europe/Rome clock, with the calendar the feed's dates are written in.
#pragma once

#include "calendar/calendar.hpp"

namespace vetrix::exporter::gtfs {

using calendar::clock_change_near;
using calendar::compact_date;
using calendar::kMinutesPerDay;
using calendar::parse_iso_date;
using calendar::rome_to_utc;
using calendar::utc_to_rome;

// GTFS time, in minutes, of the wall-clock time `minutes` after the midnight
// of `plan_day` when the trip is written on service day `service_day`.
// Only when a clock change is near (clock_change_near) can it differ from
// the plan's minutes.
long long gtfs_minutes(int service_day, int plan_day, long long minutes);

}  // namespace vetrix::exporter::gtfs
