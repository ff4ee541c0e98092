// The problem report (-r): one row per problem found in the document or in a
// stage, in the document's order, each with a stable code, an Italian text
// and, for a stop, a section or a route, its position; then a per-table
// summary with its figures as numbers. The rows are kept until the end of the
// run and written in every form asked for (CSV, spreadsheet, page, map
// layer), each form put in place whole or not at all, so that the people who
// fix the document can tell what to fix, where, and what got into the
// database.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/context.hpp"
#include "report/forms.hpp"
#include "report/staging.hpp"

namespace vetrix::report {

// What became of the item (or the stage) a report row names, as the
// catalogue lists it with its text (the summary rows' and the clean
// document's row are the last two).
using Effect = diag::Effect;

// A place in the document: Expat's line (1-based) and column (1-based here).
struct Position {
  long line = 0;
  long column = 0;
};

// Items of the document by element name (as the element table writes it) and
// report key, with where each one starts (line 0 until found).
using Positions = std::map<std::pair<std::string, std::string>, Position>;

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
void print_run_summary(diag::Channel& diag, const Tally& tally, const char* report_path);

// Rows counted per table, for the summary.
struct TableTally {
  long refused = 0;
  long not_stored = 0;
};

// One row of the report as it is found.
struct Finding {
  Position where;
  std::string element;  // as written
  std::string key;
  std::string table;
  std::string code;     // the stable machine code (README lists them)
  std::string problem;  // the Italian text
  Effect effect = Effect::warning;
};

class Report {
 public:
  Report();
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Begins the report's form at `path` (chosen by its extension, see
  // form_of): its file is created under a hidden temporary name beside it
  // (see files/output_file.hpp) and put in place by commit(); false when it
  // cannot be created. Called once per form; a later path of a form already
  // begun replaces the earlier one.
  bool open(const char* path);

  // Puts every form in place; false (after printing `impossibile scrivere
  // 'PATH'` once per form) when any of it could not be written. Without
  // commit() nothing replaces an earlier report.
  bool commit(diag::Channel& diag);

  // True when `path` is absent, empty, not a regular file, or a report of
  // the form its extension names: what a report may replace.
  static bool may_replace(const char* path);

  // Keeps one problem row. The counts of the summary follow: a refused row
  // counts as refused for `table`, a row not stored as not stored.
  void problem(Position where, std::string_view element, std::string_view key, std::string_view table,
               std::string_view code, std::string_view problem, Effect effect);
  void problem(Finding finding);

  // Counts rows that are not in `table` although the report names them in
  // one row of their own (the rows stored by a section that was discarded).
  void count_not_stored(const std::string& table, long rows);

  // Ends the rows: the items kept without a position are looked up in the
  // document by `locate` (called once, only when there are such items),
  // every row about a stop, a section or a route is placed from the
  // database, the rows are put in document order, and the per-table summary
  // (rows stored, counted in the database; refused and not stored) follows
  // them. Then each form is written.
  void finish(const RunContext& ctx, const std::function<void(Positions&)>& locate);

 private:
  FormFiles outputs_;
  std::vector<Finding> findings_;
  std::map<std::string, TableTally> counts_;
  Sheet rows_;
  bool finished_ = false;
};

// The text of an effect, as the report writes it.
const char* effect_text(Effect effect);

// Each effect's text and colour ("#rrggbb"), as the page and the map layers show them.
std::vector<std::pair<std::string, std::string>> effect_colours();

// The layers of the .gpkg form that hold the rows with a place: points, then lines.
std::vector<std::string> map_layers();

}  // namespace vetrix::report
