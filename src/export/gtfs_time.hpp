// Calendar arithmetic for the GTFS feed: dates as day numbers, the Europe/Rome
// clock, and the GTFS time of a stop ("noon minus 12 h" of the service day).
#pragma once

#include <string>

namespace vetrix::exporter::gtfs {

constexpr int kMinutesPerDay = 1440;

// Days since 1970-01-01 of a stored YYYY-MM-DD date; false when the text is
// not a real calendar date (0000-00-00, 2026-02-30, anything else).
bool parse_iso_date(const char* text, int length, int& day);

// The YYYYMMDD form of a day number.
std::string compact_date(int day);

// Minutes since the epoch (UTC) of the wall-clock time `local_minutes` (minutes
// since 1970-01-01 00:00 on the Europe/Rome clock). A time the clock shows
// twice (the autumn change) is its first occurrence; a time it skips (the
// spring change) is the moment of the change.
long long rome_to_utc(long long local_minutes);

// The Europe/Rome wall-clock time (minutes since 1970-01-01 00:00 on that
// clock) at `utc_minutes` since the epoch.
long long utc_to_rome(long long utc_minutes);

// GTFS time, in minutes, of the wall-clock time `minutes` after the midnight
// of `plan_day` when the trip is written on service day `service_day`.
long long gtfs_minutes(int service_day, int plan_day, long long minutes);

// True when a clock change falls between the day before `first_day` and the
// day after `last_day`: only then can GTFS times differ from plan minutes.
bool clock_change_near(int first_day, int last_day);

}  // namespace vetrix::exporter::gtfs
