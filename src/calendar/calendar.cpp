// Civil dates from and to day numbers (proleptic Gregorian), and the
// Europe/Rome clock by the EU rule: summer time from 01:00 UTC of the last
// Sunday of March to 01:00 UTC of the last Sunday of October.
#include "calendar/calendar.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vetrix::calendar {

namespace {

constexpr long long kWinterOffset = 60;     // CET, UTC+1
constexpr long long kSummerOffset = 120;    // CEST, UTC+2
constexpr long long kChangeMinuteUtc = 60;  // both changes happen at 01:00 UTC

}  // namespace

int day_number(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int z, int& y, int& m, int& d) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

namespace {

int year_of(int day) {
  int y, m, d;
  civil_from_days(day, y, m, d);
  return y;
}

// Day number of the last Sunday of `month` in `year` (1970-01-01 was a Thursday).
int last_sunday(int year, int month) {
  const int last = day_number(year, month, days_in_month(year, month));
  const int weekday = ((last + 4) % 7 + 7) % 7;  // 0 = Sunday
  return last - weekday;
}

long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Minutes since the epoch (UTC) at which summer time starts and ends in `year`.
long long summer_start(int year) { return last_sunday(year, 3) * 1LL * kMinutesPerDay + kChangeMinuteUtc; }
long long summer_end(int year) { return last_sunday(year, 10) * 1LL * kMinutesPerDay + kChangeMinuteUtc; }

// The clock's offset from UTC at `utc`. Asked several times for every stop
// time near a clock change: the last year's bounds and changes are kept.
long long offset_at(long long utc) {
  thread_local long long year_begin = 1, year_end = 0, summer_from = 0, summer_to = 0;
  if (utc < year_begin || utc >= year_end) {
    const int year = year_of(static_cast<int>(floor_div(utc, kMinutesPerDay)));
    year_begin = day_number(year, 1, 1) * 1LL * kMinutesPerDay;
    year_end = day_number(year + 1, 1, 1) * 1LL * kMinutesPerDay;
    summer_from = summer_start(year);
    summer_to = summer_end(year);
  }
  return utc >= summer_from && utc < summer_to ? kSummerOffset : kWinterOffset;
}

}  // namespace

bool parse_iso_date(const char* text, int length, int& day) {
  if (!text || length != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, widths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < widths[p]; ++i) {
      const char c = text[starts[p] + i];
      if (c < '0' || c > '9') return false;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  const int y = parts[0], m = parts[1], d = parts[2];
  // One call per stored service day: consecutive dates mostly share their
  // month, whose first day and length are kept.
  thread_local int last_year = 0, last_month = 0, month_first = 0, month_days = 0;
  if (y != last_year || m != last_month) {
    if (y < 1 || m < 1 || m > 12) return false;
    last_year = y;
    last_month = m;
    month_first = day_number(y, m, 1);
    month_days = days_in_month(y, m);
  }
  if (d < 1 || d > month_days) return false;
  day = month_first + d - 1;
  return true;
}

std::string compact_date(int day) {
  int y, m, d;
  civil_from_days(day, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

long long rome_to_utc(long long local_minutes) {
  const long long summer = local_minutes - kSummerOffset;  // the earlier reading
  if (offset_at(summer) == kSummerOffset) return summer;
  const long long winter = local_minutes - kWinterOffset;
  if (offset_at(winter) == kWinterOffset) return winter;
  // Skipped by the spring change: the moment the clock jumps.
  return summer_start(year_of(static_cast<int>(floor_div(winter, kMinutesPerDay))));
}

long long utc_to_rome(long long utc_minutes) { return utc_minutes + offset_at(utc_minutes); }

bool clock_change_near(int first_day, int last_day) {
  // Asked for every date of every trip: the change days of the years around
  // the last answer are kept, sorted, so most calls are a short binary search.
  thread_local int cached_from = 1, cached_to = 0;  // day range the table covers
  thread_local std::vector<int> changes;
  const int from = first_day - 1, to = last_day + 1;
  if (from < cached_from || to > cached_to) {
    const int first_year = year_of(from) - 1, last_year = year_of(to) + 1;
    changes.clear();
    for (int year = first_year; year <= last_year; ++year)
      for (int month : {3, 10}) changes.push_back(last_sunday(year, month));
    cached_from = day_number(first_year, 1, 1);
    cached_to = day_number(last_year, 12, 31);
  }
  const auto next = std::lower_bound(changes.begin(), changes.end(), from);
  return next != changes.end() && *next <= to;
}

}  // namespace vetrix::calendar
