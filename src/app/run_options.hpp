// The parsed command line and the run sequence of the converter.
#pragma once

#include <cstdint>
#include <vector>

#include "context/diagnostics.hpp"

namespace vetrix::app {

// Paths as given on the command line (no copy, no trimming, no normalisation).
struct RunOptions {
  const char* db_path = nullptr;   // -d / --db-path: database to open or create
  const char* xml_path = nullptr;  // -x / --xml-path: OrxXml document to read
  const char* txt_dir = nullptr;   // -t / --dir-txt-path: OrxTxt export directory, optional
  const char* gtfs_path = nullptr;  // -g / --dir-gtfs-path: GTFS feed directory or .zip, optional
  const char* gtfs_url = nullptr;   // --gtfs-url: agency and publisher URL, required with -g
  int gtfs_route_type = 3;          // --gtfs-route-type: route_type of every route
  const char* netex_path = nullptr;  // -n / --netex-path: NeTEx document (.xml) or .zip, optional
  bool overwrite = false;          // --overwrite: remove a database left by an earlier run first
  const char* report_path = nullptr;  // -r / --report-path: the problem report (the last given), optional
  // Every -r, in order: one report per form (CSV, .xlsx, .html, .gpkg), the
  // last path of a form winning.
  std::vector<const char*> report_paths;
  bool no_progress = false;        // --no-progress: no status line on a terminal
  const char* qgis_project = nullptr;  // --qgis-project: QGIS project of the database (.qgz), optional
  bool check = false;              // --check: load into a temporary database, write only the report
  // --compare OLD NEW: what changed between two complete databases (see compare/compare.hpp)
  bool compare = false;
  const char* compare_old = nullptr;
  const char* compare_new = nullptr;
  double compare_metres = 1.0;       // --compare-metres N: the distance past which a stop or a line moved
  bool compare_week_given = false;   // --compare-week DD/MM/YYYY: a day of the week of the trips per day
  int64_t compare_week_day = 0;
  bool version = false;            // --version: print the program's version and end
  bool export_only = false;        // no -x, a database and exports: the exports of that database
};

// The exit statuses of --check: the document is clean; has warnings only;
// has refused rows, rows not loaded or replaced values; could not be loaded
// (the load stopped, or a stage failed).
constexpr int kCheckClean = 0;
constexpr int kCheckNotLoaded = 1;
constexpr int kCheckWarningsOnly = 2;
constexpr int kCheckRowsAffected = 3;

// Writes the usage text on standard error.
void print_usage();

// Scans the arguments after the program name into `options`. Returns true when
// the run may go on (or, with `version` set, the version is to be printed);
// false after saying the argument errors on `diag` (and printing the usage,
// for most of them), in which case the program ends with -1.
bool parse_args(int argc, char** argv, RunOptions& options, diag::Channel& diag);

// Opens the document and the database and runs the stages in order (or,
// for `export_only`, opens the database read-only and runs the exports).
// Returns -1 when a file cannot be opened or an output has no place, 1 when
// a stage asked for did not complete, 0 when everything asked for was done;
// a check returns its own statuses (kCheck*); an interrupted run 128 and the
// signal's number. Everything the run says goes on `diag`.
int run(const RunOptions& options, diag::Channel& diag);

// The whole program: argument scan, then the run.
int run_main(int argc, char** argv);

}  // namespace vetrix::app
