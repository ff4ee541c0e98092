/*
 * Turns a plan's wall-clock minute into minutes counted from twelve hours before the service day's
 * Rome noon, measured in UTC.
 */
#include "export/gtfs/gtfs_time.hpp"

namespace vetrix::exporter::gtfs {

namespace {
constexpr long long kNoon = 720;
}

long long gtfs_minutes(int service_day, int plan_day, long long minutes) {
  const long long reference = rome_to_utc(service_day * 1LL * kMinutesPerDay + kNoon) - kNoon;
  return rome_to_utc(plan_day * 1LL * kMinutesPerDay + minutes) - reference;
}

}  // namespace vetrix::exporter::gtfs
