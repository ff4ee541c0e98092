/*
 * Turns calendar dates into day numbers and back, and groups days into phrases such as a date
 * range with its weekdays. Text enters through the two parsers, which write `day` only when the
 * date is valid; the formatting functions go the other way. For service days, day_runs cuts a
 * sorted list into runs and describe_run words one run, taking its weekdays from weekday_set.
 * Weekday numbers, with Monday as 0, double as bit positions in the masks. The functions keep no
 * state between calls.
 */
#include "compare/days.hpp"

#include <cstdio>

#include "calendar/calendar.hpp"
#include "compare/changes.hpp"

namespace vetrix::compare {

namespace {
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
  int month = 0, day = 0;
  calendar::civil_from_days(static_cast<int>(z), y, month, day);
  m = static_cast<unsigned>(month);
  d = static_cast<unsigned>(day);
}

// `n` digits at `text`, as a number; false when any is no digit.
bool digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
  // There is no bounds check here: the caller must know that `text` reaches `at + n`, as both
  // parsers do by testing the length first.
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool valid(int y, int m, int d) { return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= calendar::days_in_month(y, m); }
}  // namespace

int64_t day_number(int year, unsigned month, unsigned day) {
  return calendar::day_number(year, static_cast<int>(month), static_cast<int>(day));
}

bool parse_iso_date(std::string_view text, int64_t& day) {
  int y, m, d;
  // The length test has to stay first, since the fixed positions after it are read unchecked.
  // valid() comes last because y, m and d hold whole numbers only once the three digits() calls
  // have succeeded.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, y) || !digits(text, 5, 2, m) ||
      !digits(text, 8, 2, d) || !valid(y, m, d))
    return false;
  day = day_number(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  return true;
}

bool parse_italian_date(std::string_view text, int64_t& day) {
  int y, m, d;
  if (text.size() != 10 || text[2] != '/' || text[5] != '/' || !digits(text, 0, 2, d) || !digits(text, 3, 2, m) ||
      !digits(text, 6, 4, y) || !valid(y, m, d))
    return false;
  day = day_number(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  return true;
}

std::string italian_date(int64_t day) {
  int y;
  unsigned m, d;
  civil_from_days(day, y, m, d);
  char out[16];
  std::snprintf(out, sizeof out, "%02u/%02u/%04d", d, m, y);
  return out;
}

std::string iso_date(int64_t day) {
  int y;
  unsigned m, d;
  civil_from_days(day, y, m, d);
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", y, m, d);
  return out;
}

// 1970-01-01 was a Thursday (3).
int weekday(int64_t day) { return static_cast<int>(((day % 7) + 7 + 3) % 7); }

const char* weekday_name(int weekday) {
  static constexpr Text kNames[] = {Text::monday, Text::tuesday,  Text::wednesday, Text::thursday,
                                    Text::friday, Text::saturday, Text::sunday};
  // The index is not checked, so `weekday` must be 0 to 6.
  return diag::text_of(kNames[weekday]);
}

std::string weekday_set(unsigned mask) {
  mask &= 0x7f;
  if (mask == 0x7f) return diag::text_of(Text::every_day);
  std::string out;
  for (int i = 0; i < 7;) {
    if (!(mask & (1u << i))) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < 7 && (mask & (1u << (j + 1)))) ++j;
    if (!out.empty()) out += ", ";
    // Two neighbouring days are listed, three or more are joined. Mask 0x73 (bits 0, 1, 4, 5, 6)
    // gives i=0, j=1, hence two names, then i=4, j=6, hence one dash: `lun, mar, ven–dom`.
    if (j - i >= 2) {
      out += std::string(weekday_name(i)) + "\u2013" + weekday_name(j);
    } else {
      out += weekday_name(i);
      if (j > i) out += std::string(", ") + weekday_name(j);
    }
    i = j + 1;
  }
  return out;
}

std::vector<DayRun> day_runs(const std::vector<int64_t>& days) {
  std::vector<DayRun> runs;
  std::size_t begin = 0;
  while (begin < days.size()) {
    // A stretch without a whole week missing, and the weekdays it has.
    std::size_t end = begin + 1;
    while (end < days.size() && days[end] - days[end - 1] <= 7) ++end;
    unsigned mask = 0;
    for (std::size_t i = begin; i < end; ++i) mask |= 1u << weekday(days[i]);
    // Cut it where a date of those weekdays is missing.
    DayRun run{days[begin], days[begin], 0, 0};
    // With Monday to Friday the 1st to the 5th, then the 8th, 9th, 11th and 12th, the mask is
    // Monday to Friday. The weekend before the 8th is no gap, but Wednesday the 10th is, so runs
    // of 7 and 2 dates result.
    for (std::size_t i = begin; i < end; ++i) {
      bool gap = false;
      if (i > begin)
        for (int64_t d = days[i - 1] + 1; d < days[i] && !gap; ++d) gap = mask & (1u << weekday(d));
      if (gap) {
        runs.push_back(run);
        run = DayRun{days[i], days[i], 0, 0};
      }
      run.last = days[i];
      run.weekdays |= 1u << weekday(days[i]);
      ++run.count;
    }
    runs.push_back(run);
    begin = end;
  }
  return runs;
}

std::string describe_run(const DayRun& run, bool added) {
  const std::string days = added ? (run.count == 1 ? words<Text::days_added_one>(run.count)
                                                   : words<Text::days_added>(run.count))
                                 : (run.count == 1 ? words<Text::days_removed_one>(run.count)
                                                   : words<Text::days_removed>(run.count));
  if (run.first == run.last)
    return words<Text::days_on>(italian_date(run.first).c_str(), weekday_name(weekday(run.first)), days.c_str());
  return words<Text::days_from_to>(italian_date(run.first).c_str(), italian_date(run.last).c_str(),
                                   weekday_set(run.weekdays).c_str(), days.c_str());
}

}  // namespace vetrix::compare
