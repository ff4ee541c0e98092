// The exports of a complete database, side by side: one lane for each export
// of the registry (app/outputs.hpp) the run asks for, each reading the
// database through a read-only connection of its own, in a thread of its
// own, with the writer its descriptor names: a whole output (the OrxTxt
// directory, the QGIS project), or a writer fed by the one pass over the
// plan (the GTFS feed, the NeTEx document), which runs once for all of them.
// What each says stays in the order of a run one after the other: the
// outputs take turns in the registry's order (OrxTxt, GTFS, NeTEx, QGIS
// project); the one whose turn it is writes straight to standard error and
// standard output, the later ones keep their lines (and their closing line)
// until the ones before them have finished, then show them all at once and
// go on straight through.
#pragma once

#include <functional>
#include <vector>

#include "app/outputs.hpp"
#include "app/run_options.hpp"
#include "context/context.hpp"
#include "export/netex/netex.hpp"
#include "export/plan_pass.hpp"
#include "export/qgis/qgis_project.hpp"

namespace vetrix::app {

// One export that has finished and shown its lines.
struct ExportOutcome {
  const Output* output;       // its descriptor
  bool done;                  // its files are complete and in place
  const char* not_completed;  // what the report names when it said nothing
  diag::Channel::Mark begin;  // where its lines began on the process's channel
};

// What the exports left out, as plain data for the problem report.
struct ExportResults {
  bool all_done = true;
  // The standard trips the NeTEx document left out.
  std::vector<exporter::netex::LeftOut> netex_left_out;
  // What the pass over the plan left out of the GTFS feed and the NeTEx
  // document (the outputs it names).
  exporter::plan::LeftOut plan_left_out;
};

using ExportFinished = std::function<void(const ExportOutcome&, const ExportResults&)>;

// Work that reads the complete database before the exports (the
// plausibility checks) and may run beside them: on a read-only connection
// and a thread of its own while they run, `done` called before the first
// export's outcome, so that the report reads as if it had run first; its
// lines (the checks say some only when a query fails) are kept and shown
// after the first export's. It runs first, on the run's connection, when
// there is no export or the database cannot be opened again.
struct Beforehand {
  std::function<void(RunContext&)> run;
  std::function<void()> done;  // on the calling thread, once its lines were shown
};

// Runs the exports `options` asks for on the complete database of `ctx`
// (at `options.db_path`), the QGIS project with `overlay`'s layers on top
// when given. `finished` is called on the calling thread for each export in
// the registry's order, right after its lines were shown.
// `beforehand`, when given, is run as it says.
ExportResults run_exports(const RunOptions& options, RunContext& ctx, const exporter::Overlay* overlay,
                          const ExportFinished& finished, const Beforehand* beforehand = nullptr);

}  // namespace vetrix::app
