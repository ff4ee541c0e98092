// The service plan as the published feeds see it, without a database: one
// trip's stop times and service dates in, the runs to write out (the trip on
// its regular dates, and its own copy on each clock-change date where the
// times counted from the service day would not be the plan's wall-clock
// times), and the deduplicated services those runs use. The GTFS feed and
// the NeTEx export both write from it, so both show the same instants.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace vetrix::exporter::plan {

// One stop of a standard trip, minutes counted from the trip's departure.
struct StopTime {
  long long sequence;
  std::string stop;
  long long arrive, depart;
  double metres;
  bool primary, optional, no_stop;
};

// A trip run on one clock-change date: its own service of one date
// (`service_day`), with times counted from that day so that every stop
// happens at the plan's wall-clock time on `plan_day`.
struct Copy {
  int plan_day;
  int service_day;
};

// How one trip is written.
struct TripPlan {
  // The departure in minutes from the midnight of the regular service days
  // (a trip whose first stop falls before its day's midnight runs on the day
  // before, and its departure moves on by a day).
  long long departure = 0;
  // The dates of the regular run, on which the times counted from the
  // service day are the plan's minutes.
  std::vector<int> regular;
  // The clock-change dates, each written as its own copy.
  std::vector<Copy> copies;

  // The time counted from the service day of the stop `minutes` after the
  // departure: on the regular run, and on a copy.
  long long regular_time(long long minutes) const { return departure + minutes; }
  long long copy_time(const Copy& copy, long long minutes) const;
};

// Plans the trip of plan departure `departure` (minutes from midnight) with
// `stops` (not empty) on the plan dates `days` (day numbers, ascending).
TripPlan plan_trip(long long departure, const std::vector<StopTime>& stops, std::vector<int> days);

// GTFS wants non-negative sequences: a standard trip whose first sequence is
// negative is renumbered 1, 2, ... in its order.
void renumber_negative_sequences(std::vector<StopTime>& stops);

// The id of a trip's copy on a clock-change date: ID_YYYYMMDD.
std::string copy_id(long long trip, int plan_day);

// A service's dates as a weekly pattern between its first and last date,
// with the dates it adds and removes: each weekday is in the pattern when
// that takes fewer exceptions than leaving it out. The pattern and its
// exceptions give exactly the dates it was made from.
struct WeeklyPattern {
  int start = 0, end = 0;          // day numbers, both included
  std::array<bool, 7> weekdays{};  // Monday first
  struct Exception {
    int day;
    bool added;  // a date the pattern lacks; otherwise one it removes
  };
  std::vector<Exception> exceptions;  // in date order
};

// The pattern of `days` (day numbers, ascending, not empty).
WeeklyPattern weekly_pattern(const std::vector<int>& days);

// Monday 0 ... Sunday 6 of a day number.
int weekday_of(int day);

// Distinct sets of dates, numbered 1, 2, ... in the order first asked for.
class Services {
 public:
  struct Found {
    int number;
    bool is_new;  // first asked for now: its dates are still to be written
  };
  Found find_or_add(const std::vector<int>& days);
  std::size_t size() const { return numbers_.size(); }

 private:
  // The key is the day numbers' bytes: cheap to build for every trip.
  std::unordered_map<std::string, int> numbers_;
};

}  // namespace vetrix::exporter::plan
