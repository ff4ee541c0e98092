// The problem report (-r): one CSV row per problem found in the document or
// in a stage, in the order found, and a per-table summary at the end, put in
// place whole or not at all, so that the people who fix the document can
// tell what to fix and what got into the database.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "context/context.hpp"
#include "export/output_file.hpp"

namespace vetrix::report {

// What became of the item (or the stage) a report row names.
enum class Effect {
  row_refused,          // the database refused the row
  row_not_stored,       // the item reached no table for another reason
  section_discarded,    // the load stopped inside the section: nothing of it is in the database
  load_stopped,         // the load ended here
  stage_failed,         // a derived stage or the export did not complete
  document_unreadable,  // the document could not be read to its end
  value_replaced,       // a malformed value (or one outside its column's range) was stored as another
  warning,              // a plausibility check found something that cannot be right
};

// A place in the document: Expat's line (1-based) and column (1-based here).
struct Position {
  long line = 0;
  long column = 0;
};

// What a run found, counted whether or not there is a report, for the summary
// line at its end (see print_run_summary).
struct Tally {
  long refused = 0;     // rows the database refused
  long not_stored = 0;  // items that reached no table (those of a discarded section included)
  long replaced = 0;    // values stored in place of what the document gave
  long warnings = 0;    // implausibilities found by the checks
  bool load_stopped = false;
};

// At the end of a run that found anything: one line on standard error with
// the counts and where the details are (the report at `report_path`, or a
// hint to use -r when there is none). Nothing for a clean run.
void print_run_summary(const Tally& tally, const char* report_path);

// Rows counted per table, for the summary.
struct TableTally {
  long refused = 0;
  long not_stored = 0;
};

class Report {
 public:
  Report() = default;
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Begins the report at `path` and writes the header row: under a hidden
  // temporary name beside it (see export/output_file.hpp), put in place by
  // commit(); false when it cannot be created.
  bool open(const char* path);

  // Puts the whole report in place; false (after printing `impossibile
  // scrivere 'PATH'` once) when any of it could not be written. Without
  // commit() nothing replaces an earlier report.
  bool commit();

  // True when `path` is absent, empty, not a regular file, or a report
  // (it begins with the header row): what a report may replace.
  static bool may_replace(const char* path);

  // Appends one problem row and flushes it. The counts of the summary follow:
  // a refused row counts as refused for `table`, a row not stored as not stored.
  void problem(Position where, std::string_view element, std::string_view key, std::string_view table,
               std::string_view problem, Effect effect);

  // Counts rows that are not in `table` although the report names them in
  // one row of their own (the rows stored by a section that was discarded).
  void count_not_stored(const std::string& table, long rows);

  // Appends the per-table summary rows: rows stored (counted in the
  // database), refused and not stored.
  void summary(const RunContext& ctx);

 private:
  void write_row(const std::string& row);

  exporter::OutputFile file_;
  bool open_ = false;
  std::string path_;
  bool write_failed_ = false;
  std::map<std::string, TableTally> counts_;
};

// The text of an effect, as the report writes it.
const char* effect_text(Effect effect);

// A CSV field: quoted (with inner quotes doubled) when it holds a comma, a
// quote, a line break or leading/trailing blanks; as it is otherwise.
std::string csv_field(std::string_view value);

}  // namespace vetrix::report
