// The service plan of the published feeds without a database: which dates of
// a trip run as the regular trip and which as clock-change copies, the
// service day and times of each copy, trips that start before their day's
// midnight, and the deduplicated services. The last test checks every date
// of 2026 against the C library's Europe/Rome zone, an independent clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "calendar/calendar.hpp"
#include "export/service_plan.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using calendar::compact_date;
using calendar::parse_iso_date;
using exporter::plan::Copy;
using exporter::plan::plan_trip;
using exporter::plan::Services;
using exporter::plan::StopTime;
using exporter::plan::TripPlan;

int day_of(const char* iso) {
  int day = 0;
  EXPECT_TRUE(parse_iso_date(iso, 10, day)) << iso;
  return day;
}

// A standard trip whose stops are `minutes` after its departure.
std::vector<StopTime> stops_at(std::vector<long long> minutes) {
  std::vector<StopTime> stops;
  for (std::size_t i = 0; i < minutes.size(); ++i)
    stops.push_back({static_cast<long long>(i) + 1, "F" + std::to_string(i), minutes[i], minutes[i], 0.0, false,
                     false, false});
  return stops;
}

std::vector<std::string> dates(const std::vector<int>& days) {
  std::vector<std::string> out;
  for (int d : days) out.push_back(compact_date(d));
  return out;
}

struct PlanCase {
  const char* what;
  long long departure;
  std::vector<long long> stops;
  std::vector<const char*> days;
  std::vector<std::string> regular;  // YYYYMMDD
  // Each copy: plan date, service date, the times of its stops.
  struct Expected {
    std::string plan, service;
    std::vector<long long> times;
    std::vector<long long> wall;  // the wall-clock times from the service day's midnight
  };
  std::vector<Expected> copies;
  long long departure_after = -1;  // the planned departure, when it moves
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.what; }

class ServicePlan : public testing::TestWithParam<PlanCase> {};

TEST_P(ServicePlan, RegularDatesAndClockChangeCopies) {
  const PlanCase& c = GetParam();
  std::vector<int> days;
  for (const char* d : c.days) days.push_back(day_of(d));
  const std::vector<StopTime> stops = stops_at(c.stops);
  const TripPlan plan = plan_trip(c.departure, stops, days);
  EXPECT_EQ(plan.departure, c.departure_after < 0 ? c.departure : c.departure_after);
  EXPECT_EQ(dates(plan.regular), c.regular);
  ASSERT_EQ(plan.copies.size(), c.copies.size());
  for (std::size_t i = 0; i < c.copies.size(); ++i) {
    const Copy& copy = plan.copies[i];
    EXPECT_EQ(compact_date(copy.plan_day), c.copies[i].plan) << i;
    EXPECT_EQ(compact_date(copy.service_day), c.copies[i].service) << i;
    std::vector<long long> times, wall;
    for (const StopTime& s : stops) {
      times.push_back(plan.copy_time(copy, s.arrive));
      wall.push_back(plan.copy_wall_clock(copy, s.arrive));
    }
    EXPECT_EQ(times, c.copies[i].times) << i;
    EXPECT_EQ(wall, c.copies[i].wall) << i;
  }
  // On a regular date the times are the plan's minutes.
  for (const StopTime& s : stops) EXPECT_EQ(plan.regular_time(s.arrive), plan.departure + s.arrive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicePlan,
    testing::Values(
        PlanCase{"a daytime trip runs regularly on the change Sundays", 480, {0, 15},
                 {"2026-03-29", "2026-06-15", "2026-10-25"}, {"20260329", "20260615", "20261025"}, {}},
        PlanCase{"01:30 on the spring Sunday is a copy at 02:30",
                 90,
                 {0, 15, 45},
                 {"2026-03-28", "2026-03-29", "2026-03-30"},
                 {"20260328", "20260330"},
                 {{"20260329", "20260329", {150, 165, 180}, {90, 105, 180}}}},
        PlanCase{"02:30, skipped in spring, is 03:00; later stops keep their wall-clock times",
                 150,
                 {0, 20, 40},
                 {"2026-03-29"},
                 {},
                 {{"20260329", "20260329", {180, 180, 190}, {180, 180, 190}}}},
        PlanCase{"01:30 on the autumn Sunday is a copy at 00:30",
                 90,
                 {0, 15},
                 {"2026-10-24", "2026-10-25"},
                 {"20261024"},
                 {{"20261025", "20261025", {30, 45}, {90, 105}}}},
        PlanCase{"00:30 on the autumn Sunday runs on the Saturday's service as 24:30",
                 30,
                 {0, 10},
                 {"2026-10-25"},
                 {},
                 {{"20261025", "20261024", {1470, 1480}, {1470, 1480}}}},
        PlanCase{"a Saturday night trip into the spring change is a copy of the Saturday",
                 1410,
                 {0, 90, 190},
                 {"2026-03-21", "2026-03-28"},
                 {"20260321"},
                 {{"20260328", "20260328", {1410, 1500, 1560}, {1410, 1500, 1620}}}},
        PlanCase{"a trip whose first stop is before midnight runs on the day before",
                 10,
                 {-20, 0, 30},
                 {"2026-06-16", "2026-06-17"},
                 {"20260615", "20260616"},
                 {},
                 1450},
        PlanCase{"shifted onto the autumn Sunday, its evening times are plain: regular",
                 50,
                 {-60, 0},
                 {"2026-10-26"},
                 {"20261025"},
                 {},
                 1490}),
    NameFromWhat());

TEST(ServicePlan, ServicesAreNumberedInTheOrderFirstAskedFor) {
  Services services;
  const std::vector<int> a{1, 2, 3}, b{1, 2}, c{2, 3};
  const auto first = services.find_or_add(a), second = services.find_or_add(b), again = services.find_or_add(a),
             third = services.find_or_add(c), b_again = services.find_or_add(b);
  EXPECT_EQ(first.number, 1);
  EXPECT_TRUE(first.is_new);
  EXPECT_EQ(second.number, 2);
  EXPECT_TRUE(second.is_new);
  EXPECT_EQ(again.number, 1);
  EXPECT_FALSE(again.is_new);
  EXPECT_EQ(third.number, 3);
  EXPECT_TRUE(third.is_new);
  EXPECT_EQ(b_again.number, 2);
  EXPECT_FALSE(b_again.is_new);
  EXPECT_EQ(services.size(), 3u);
  EXPECT_EQ(exporter::plan::copy_id(1234, day_of("2026-03-29")), "1234_20260329");
}

// The dates a weekly pattern and its exceptions give, as a GTFS consumer reads them.
std::vector<int> dates_of(const exporter::plan::WeeklyPattern& p) {
  std::vector<int> days;
  for (int d = p.start; d <= p.end; ++d)
    if (p.weekdays[exporter::plan::weekday_of(d)]) days.push_back(d);
  for (const auto& e : p.exceptions) {
    if (e.added)
      days.push_back(e.day);
    else
      days.erase(std::find(days.begin(), days.end(), e.day));
  }
  std::sort(days.begin(), days.end());
  return days;
}

// The weekdays of four weeks but a holiday: Monday to Friday, the holiday
// removed. Four Sundays and a Saturday: Sundays, the Saturday added. Random
// sets of dates, sparse to dense: each pattern gives its dates back exactly.
TEST(ServicePlan, WeeklyPatternsGiveBackExactlyTheirDates) {
  const int monday = day_of("2026-06-01");
  ASSERT_EQ(exporter::plan::weekday_of(monday), 0);
  ASSERT_EQ(exporter::plan::weekday_of(day_of("1969-12-28")), 6);  // a Sunday before day 0
  std::vector<int> workdays;
  for (int d = monday; d < monday + 28; ++d)
    if (exporter::plan::weekday_of(d) < 5 && d != day_of("2026-06-02")) workdays.push_back(d);
  const auto w = exporter::plan::weekly_pattern(workdays);
  EXPECT_EQ(w.start, monday);
  EXPECT_EQ(w.end, monday + 25);  // the last Friday
  EXPECT_EQ(w.weekdays, (std::array<bool, 7>{true, true, true, true, true, false, false}));
  ASSERT_EQ(w.exceptions.size(), 1u);
  EXPECT_EQ(w.exceptions[0].day, day_of("2026-06-02"));
  EXPECT_FALSE(w.exceptions[0].added);

  const std::vector<int> sundays_and_a_saturday{monday + 6, monday + 12, monday + 13, monday + 20, monday + 27};
  const auto s = exporter::plan::weekly_pattern(sundays_and_a_saturday);
  EXPECT_EQ(s.weekdays, (std::array<bool, 7>{false, false, false, false, false, false, true}));
  ASSERT_EQ(s.exceptions.size(), 1u);
  EXPECT_EQ(s.exceptions[0].day, monday + 12);
  EXPECT_TRUE(s.exceptions[0].added);

  std::srand(26);
  for (int round = 0; round < 500; ++round) {
    std::vector<int> days;
    const int density = 1 + std::rand() % 9;
    for (int d = -400; d < 400; ++d)
      if (std::rand() % 10 < density) days.push_back(d);
    if (days.empty()) continue;
    const auto p = exporter::plan::weekly_pattern(days);
    EXPECT_EQ(dates_of(p), days) << "round " << round;
    EXPECT_EQ(p.start, days.front());
    EXPECT_EQ(p.end, days.back());
  }
}

TEST(ServicePlan, NegativeSequencesAreRenumberedInTheirOrder) {
  std::vector<StopTime> stops = stops_at({0, 5, 10});
  stops[0].sequence = -2;
  stops[1].sequence = -1;
  stops[2].sequence = 0;
  exporter::plan::renumber_negative_sequences(stops);
  EXPECT_EQ(stops[0].sequence, 1);
  EXPECT_EQ(stops[2].sequence, 3);
  std::vector<StopTime> positive = stops_at({0, 5});
  positive[0].sequence = 3;
  positive[1].sequence = 9;
  exporter::plan::renumber_negative_sequences(positive);
  EXPECT_EQ(positive[1].sequence, 9);
}

// The UTC minute of a wall-clock time on the C library's Europe/Rome clock:
// the first reading that shows it, or, for a time the spring change skips,
// the moment of the change.
long long libc_utc(int day, long long minutes) {
  const long long local = day * 1440LL + minutes;
  for (long long offset : {120, 60}) {  // the earlier reading first
    const std::time_t t = static_cast<std::time_t>((local - offset) * 60);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_gmtoff / 60 == offset) return local - offset;
  }
  // Skipped: the change happens at the top of the hour before local - 60 UTC.
  return (local - 60) - (local - 60) % 60;
}

// Every date of 2026 and trips around the night: every stop of the regular
// run and of every copy happens, counted from its service day's "noon minus
// 12 hours", at the instant the plan's wall-clock time names.
TEST(ServicePlan, EveryStopOf2026HappensAtThePlansInstant) {
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved ? saved : "";
  setenv("TZ", "Europe/Rome", 1);
  tzset();
  std::vector<int> year;
  for (int d = day_of("2026-01-01"); d <= day_of("2026-12-31"); ++d) year.push_back(d);
  int copies = 0;
  for (long long departure : {-30LL, 0LL, 30LL, 90LL, 150LL, 200LL, 1380LL, 1430LL}) {
    const std::vector<StopTime> stops = stops_at({0, 25, 70, 150});
    const TripPlan plan = plan_trip(departure, stops, year);
    const auto reference = [](int service_day) { return libc_utc(service_day, 720) - 720; };
    for (int d : plan.regular)
      for (const StopTime& s : stops)
        ASSERT_EQ(reference(d) + plan.regular_time(s.arrive), libc_utc(d, plan.departure + s.arrive))
            << departure << " on " << compact_date(d);
    for (const Copy& c : plan.copies) {
      ++copies;
      for (const StopTime& s : stops) {
        ASSERT_EQ(reference(c.service_day) + plan.copy_time(c, s.arrive), libc_utc(c.plan_day, plan.departure + s.arrive))
            << departure << " copy on " << compact_date(c.plan_day);
        ASSERT_GE(plan.copy_time(c, s.arrive), 0);
        // The wall-clock time of the copy names the same instant.
        ASSERT_EQ(libc_utc(c.service_day, plan.copy_wall_clock(c, s.arrive)),
                  libc_utc(c.plan_day, plan.departure + s.arrive))
            << departure << " copy on " << compact_date(c.plan_day);
      }
    }
    EXPECT_EQ(plan.regular.size() + plan.copies.size(), year.size());
  }
  EXPECT_GT(copies, 4);
  if (saved)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vetrix::test
