/*
 * Converts both times to UTC before subtracting, so on the spring change day 00:00 gives 60 and
 * 05:00 gives 300.
 */
#include "calendar/service_time.hpp"

#include "calendar/calendar.hpp"

namespace vetrix::calendar {

namespace {
constexpr long long kNoon = 720;
}

long long service_minutes(int service_day, int plan_day, long long minutes) {
  const long long reference = rome_to_utc(service_day * 1LL * kMinutesPerDay + kNoon) - kNoon;
  return rome_to_utc(plan_day * 1LL * kMinutesPerDay + minutes) - reference;
}

}  // namespace vetrix::calendar
