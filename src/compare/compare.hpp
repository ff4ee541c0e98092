// What changed between two deliveries: two complete databases of this
// program, opened read-only, compared by the codes the documents give. The
// changes found are kept in a form no report form depends on (columns,
// rows, a summary); every form of the report is written from it (forms.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/diagnostics.hpp"

namespace vetrix::compare {

// The exit status of a comparison that found differences (0: none; 1: the
// comparison or its report did not complete; 255: wrong arguments, or a
// database that cannot be compared).
constexpr int kDifferencesFound = 3;

struct Options {
  const char* old_path = nullptr;
  const char* new_path = nullptr;
  std::vector<const char*> report_paths;  // -r: the changes, one form per path (by its extension), optional
  double metres = 1.0;                // a stop or a line moved by more than this has moved
  bool week_given = false;            // --compare-week: the week of the trips per day
  int64_t week_day = 0;               //   any day of that week (day number, see days.hpp)
};

// --compare-metres: a non-negative number of metres (digits, at most one
// decimal point).
bool parse_metres(const char* text, double& metres);
// --compare-week: a date DD/MM/YYYY the calendar has.
bool parse_week(const char* text, int64_t& day);

// Compares the two databases; prints the summary on standard output and
// writes the report when one is asked for; its failures are said on
// `diag`. Returns the exit status.
int run(const Options& options, diag::Channel& diag);

}  // namespace vetrix::compare
