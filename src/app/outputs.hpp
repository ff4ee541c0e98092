// The outputs a run can write, each described once with its writer: the
// run's argument scan, its checks before the conversion and the exports of
// the finished database loop over this registry, so that a new output is
// one more descriptor (and the folder of its writer).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/run_options.hpp"
#include "context/context.hpp"
#include "context/diagnostics.hpp"
#include "files/paths.hpp"

namespace vetrix::exporter {
struct Overlay;
namespace plan {
class PlanSink;
}
}  // namespace vetrix::exporter

namespace vetrix::report {
class Report;
}

namespace vetrix::app {

struct ExportResults;

// The exports of the database, in the order their lines are shown.
enum class Export { orxtxt, gtfs, netex, qgis_project };

struct Output {
  const char* short_form;  // null when the option has only its long form
  const char* long_form;
  const char* RunOptions::*path;  // where the argument scan puts the path
  // The report: one path per form, every one in RunOptions::report_paths.
  bool one_per_form;
  // Its name in the skipped-export message, the status line, the time it
  // took and the closing list of what was written.
  const char* name;
  const diag::Line* done;  // its closing line, or null when it has none of its own
  // An export of the finished database: a database and an export without a
  // document make an export-only run, and an incomplete database skips it.
  bool export_of_database;
  bool with_check;    // --check writes it (else refuses its option)
  bool with_compare;  // --compare writes it (else refuses its option)
  // Begun before the database is opened: its place is checked before the database's.
  bool begun_first;
  // The writer of an export of the database, one of two kinds (the other
  // null): the whole output on its lane's context, the QGIS project with
  // `overlay`'s layers on top, true when it is complete and in place...
  bool (*write)(RunContext& ctx, const RunOptions& options, const exporter::Overlay* overlay);
  // ...or a writer fed by the one pass over the plan, saying on `ctx` what
  // fails and adding what it leaves out for the report to `results`.
  std::unique_ptr<exporter::plan::PlanSink> (*plan_sink)(RunContext& ctx, const RunOptions& options,
                                                         ExportResults& results);
  // Its records counted on the status line while it writes.
  bool counted;
  // It reads much of the database: the run's connection takes the large
  // page cache, like the exports' own.
  bool large_page_cache;
  // What its writer left out of `results`, as rows of the problem report
  // once its lines were shown; null when it keeps nothing there.
  void (*note_left_out)(const ExportResults& results, report::Report& problems);
  // The names the path takes (a file, a directory with its members, an archive).
  void (*claim)(files::PathClaims& claims, const char* option, const char* path);
  // Whether a file already at the path may be replaced, after saying why not;
  // null when nothing stands in its way.
  bool (*may_replace)(diag::Channel& diag, const char* path);
  // What the path must have room for before the run starts.
  files::Place (*place)(const char* path);
  // Whether its names can be written as asked, after saying why not; null
  // when any name does.
  bool (*names_fit)(diag::Channel& diag, const RunOptions& options, const char* path);
  // Its lane among the exports of the database (none for the report), and
  // what the report names when it did not complete without saying why.
  std::optional<Export> lane;
  const char* not_completed;
};

// Every output, in the order the run checks them.
const std::vector<Output>& outputs();

// Every output, in the order of the usage text (the order of the argument
// scan's messages).
std::vector<const Output*> outputs_in_usage_order();

// The option's name in messages: its short form, else its long form.
const char* option_name(const Output& output);

// The paths given for `output` (none, one, or one per report form).
std::vector<const char*> paths_of(const Output& output, const RunOptions& options);

// Where `text` first appears in the usage text (for the options' order);
// past the end when it is not there.
std::size_t usage_position(const char* text);

}  // namespace vetrix::app
