// The comparison's report, in every form the problem report offers, by the
// extension of each path: CSV (UTF-8 without a byte-order mark, comma
// separated, RFC 4180 quoting, CR LF: the header row, the summary rows, then
// one row per change, read from the changes table as it is written), a
// workbook (the summary sheet, then the changes), a page drawing both
// networks (the old one faded) with the changes marked where they are, and a
// GeoPackage whose layers hold the changes with a place in EPSG:3003. Each
// form is put in place whole at the end, or not at all.
#pragma once

#include "compare/changes.hpp"
#include "db/connection.hpp"
#include "report/staging.hpp"

namespace vetrix::compare {

// True when `path` is absent, empty, not a regular file, or a comparison's
// report of the form its extension names: what the report may replace.
bool may_replace_report(const char* path);

class Reports {
 public:
  // Begins the form of `path`, before anything is compared: under a hidden
  // temporary name beside it; false when it cannot be created.
  bool open(const char* path);
  bool empty() const { return files_.empty(); }
  // Writes the summary and every change in each form begun and puts them in
  // place; false after saying why not (the earlier file at a path, if any,
  // stays as it was).
  bool write(diag::Channel& diag, const db::Connection& db, const Summary& summary, const Changes& changes);

 private:
  report::FormFiles files_;
};

}  // namespace vetrix::compare
