// Calendar dates as day numbers, and the service days a comparison found
// added or removed told as ranges with their weekdays
// (`dal 07/09/2026 al 23/12/2026, lun–ven: aggiunti 78 giorni`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vetrix::compare {

// Days since 1970-01-01 of a valid calendar date.
int64_t day_number(int year, unsigned month, unsigned day);
// The database's YYYY-MM-DD; false for anything else (0000-00-00 included).
bool parse_iso_date(std::string_view text, int64_t& day);
// The command line's DD/MM/YYYY, a date the calendar has; false otherwise.
bool parse_italian_date(std::string_view text, int64_t& day);
std::string italian_date(int64_t day);  // DD/MM/YYYY
std::string iso_date(int64_t day);      // YYYY-MM-DD
// 0 for Monday … 6 for Sunday.
int weekday(int64_t day);
// The weekday's short Italian name (`lun` … `dom`).
const char* weekday_name(int weekday);
// A set of weekdays (bit 0 Monday … bit 6 Sunday) as the office writes it:
// runs of three or more days joined by a dash (`lun–ven`), the others
// listed (`sab, dom`), all seven `tutti i giorni`.
std::string weekday_set(unsigned mask);

// Dates that run together: every date between `first` and `last` whose
// weekday is in `weekdays` is one of the `count` dates.
struct DayRun {
  int64_t first = 0;
  int64_t last = 0;
  unsigned weekdays = 0;
  long count = 0;
};

// Splits sorted, distinct dates into runs: a run ends where a week passes
// without a date, or where a date of one of its weekdays is missing.
std::vector<DayRun> day_runs(const std::vector<int64_t>& days);

// A run told in words, `added` or removed: `dal A al B, lun–ven: aggiunti N
// giorni`, or `il A (mar): rimosso 1 giorno` for a single date.
std::string describe_run(const DayRun& run, bool added);

}  // namespace vetrix::compare
