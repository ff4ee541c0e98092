// The calendar: dates as day numbers (days since 1970-01-01, proleptic
// Gregorian) and the Europe/Rome clock, as every part of the program that
// reads or writes a date or a time of day uses them.
#pragma once

#include <string>

namespace vetrix::calendar {

constexpr int kMinutesPerDay = 1440;

// Days since 1970-01-01 of year/month/day (month 1-12, a day the month has).
int day_number(int year, int month, int day);
// The civil date of a day number.
void civil_from_days(int day, int& year, int& month, int& dom);
bool is_leap(int year);
int days_in_month(int year, int month);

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

// True when a clock change falls between the day before `first_day` and the
// day after `last_day`.
bool clock_change_near(int first_day, int last_day);

}  // namespace vetrix::calendar
