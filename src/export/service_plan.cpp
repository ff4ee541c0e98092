/*
 * Splits a trip's dates into regular runs and clock-change copies, and reduces sets of dates to
 * numbered services and weekly patterns. plan_trip first moves the trip so that its earliest time
 * is not negative, then puts each moved date in either `regular` or `copies`. The TripPlan methods
 * add their minutes to that moved departure, not to the one passed in. Only a Services object
 * keeps state between calls.
 */
#include "export/service_plan.hpp"

#include <algorithm>
#include <utility>

#include "calendar/calendar.hpp"
#include "calendar/service_time.hpp"

namespace vetrix::exporter::plan {

using calendar::clock_change_near;
using calendar::kMinutesPerDay;
using calendar::service_minutes;

namespace {

// True when on plan day `d` every time counted from the service day equals
// the plan's minutes.
bool plain_times(int d, long long departure, const std::vector<StopTime>& stops) {
  for (const StopTime& s : stops)
    if (service_minutes(d, d, departure + s.arrive) != departure + s.arrive ||
        service_minutes(d, d, departure + s.depart) != departure + s.depart)
      return false;
  return true;
}

}  // namespace

long long TripPlan::copy_time(const Copy& copy, long long minutes) const {
  return service_minutes(copy.service_day, copy.plan_day, departure + minutes);
}

long long TripPlan::copy_wall_clock(const Copy& copy, long long minutes) const {
  const long long instant = calendar::rome_to_utc(copy.plan_day * 1LL * kMinutesPerDay + departure + minutes);
  return calendar::utc_to_rome(instant) - copy.service_day * 1LL * kMinutesPerDay;
}

TripPlan plan_trip(long long departure, const std::vector<StopTime>& stops, std::vector<int> days) {
  long long first = departure + std::min(stops.front().arrive, stops.front().depart);
  long long last = first;
  for (const StopTime& s : stops) {
    first = std::min({first, departure + s.arrive, departure + s.depart});
    last = std::max({last, departure + s.arrive, departure + s.depart});
  }
  // A trip that starts before its day's midnight runs on the day before.
  TripPlan plan;
  plan.departure = departure;
  int day_shift = 0;
  // A departure of -10 with a first stop at 0 becomes 1430 and the dates go back one day, so the
  // plan's times stay the same.
  while (first < 0) {
    first += kMinutesPerDay;
    last += kMinutesPerDay;
    plan.departure += kMinutesPerDay;
    ++day_shift;
  }
  for (int& d : days) d -= day_shift;

  // Offsets of the days the trip touches: a start at minute 1500 gives 1, the day after `d`.
  const int first_offset = static_cast<int>(first / kMinutesPerDay),
            last_offset = static_cast<int>(last / kMinutesPerDay);
  for (int d : days) {
    // A date near a clock change stays regular when its times all still agree.
    if (clock_change_near(d + first_offset, d + last_offset) && !plain_times(d, plan.departure, stops)) {
      // Steps back until the copy's earliest time is not negative.
      int service_day = d;
      while (service_minutes(service_day, d, first) < 0) --service_day;
      plan.copies.push_back({d, service_day});
    } else {
      plan.regular.push_back(d);
    }
  }
  return plan;
}

void renumber_negative_sequences(std::vector<StopTime>& stops) {
  // Only the first sequence is tested, so the stops must come in sequence order.
  if (!stops.empty() && stops.front().sequence < 0)
    for (std::size_t i = 0; i < stops.size(); ++i) stops[i].sequence = static_cast<long long>(i) + 1;
}

std::string copy_id(long long trip, int plan_day) { return std::to_string(trip) + "_" + calendar::compact_date(plan_day); }

// Adding 7 keeps days before 1970 in range: -1 gives 9 % 7 = 2, a Wednesday.
int weekday_of(int day) { return ((day % 7) + 7 + 3) % 7; }  // 1970-01-01 was a Thursday

WeeklyPattern weekly_pattern(const std::vector<int>& days) {
  WeeklyPattern p;
  p.start = days.front();
  p.end = days.back();
  std::array<int, 7> in_range{}, in_set{};
  for (int d = p.start; d <= p.end; ++d) ++in_range[weekday_of(d)];
  for (int d : days) ++in_set[weekday_of(d)];
  // With 5 Mondays in range and 3 served, 2 < 3 keeps Monday with two removals; a tie leaves the
  // weekday out.
  for (int w = 0; w < 7; ++w) p.weekdays[w] = in_range[w] - in_set[w] < in_set[w];
  // `days` must be ascending without repeats: a repeated date would hold `next` back and mark
  // every later date as not served.
  auto next = days.begin();
  for (int d = p.start; d <= p.end; ++d) {
    const bool runs = next != days.end() && *next == d;
    if (runs) ++next;
    if (runs != p.weekdays[weekday_of(d)]) p.exceptions.push_back({d, runs});
  }
  return p;
}

Services::Found Services::find_or_add(const std::vector<int>& days) {
  std::string key(reinterpret_cast<const char*>(days.data()), days.size() * sizeof(int));
  auto found = numbers_.find(key);
  if (found != numbers_.end()) return {found->second, false};
  // Entries are never removed, so size plus one is always unused.
  const int number = static_cast<int>(numbers_.size()) + 1;
  numbers_.emplace(std::move(key), number);
  return {number, true};
}

}  // namespace vetrix::exporter::plan
