/*
 * Builds the one table that ties each output's option to the functions that claim, check and write
 * its path. Before any output is written, the run goes through the table and, for the paths
 * paths_of returns, calls claim, then place, may_replace and names_fit, the last two only where
 * they are set. The export lanes later take write or plan_sink from the same entries. The table is
 * constant once built, so lanes and sorted lists can hold references and pointers to its entries.
 */
#include "app/outputs.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/exports.hpp"
#include "export/gtfs/gtfs.hpp"
#include "export/netex/netex.hpp"
#include "export/orxtxt/export.hpp"
#include "export/qgis/qgis_project.hpp"
#include "files/archive.hpp"
#include "files/file_kind.hpp"
#include "report/report.hpp"

namespace vetrix::app {

namespace {
// Output::done holds the address of one of these, so they need static storage. An entry with a
// lane must have one: closing a lane dereferences the pointer without a null test.
constexpr diag::Line kOrxTxtDone = diag::Line::orxtxt_done;
constexpr diag::Line kGtfsDone = diag::Line::gtfs_done;
constexpr diag::Line kNetexDone = diag::Line::netex_done;
constexpr diag::Line kQgisDone = diag::Line::qgis_project_done;

void claim_file(files::PathClaims& claims, const char* option, const char* path) { claims.file(option, path); }

files::Place a_file(const char*) { return files::Place::file; }
files::Place a_directory(const char*) { return files::Place::directory; }

// A feed is a directory of its files, or one archive when the path ends in .zip.
bool gtfs_archive(const char* path) { return files::is_archive_path(path); }

bool report_may_replace(diag::Channel& diag, const char* path) {
  if (report::Report::may_replace(path)) return true;
  diag.say<diag::Id::not_a_report>(path);
  return false;
}

// A directory path passes without a look at what is there; only an archive path has its existing
// file tested.
bool gtfs_may_replace(diag::Channel& diag, const char* path) {
  if (!gtfs_archive(path) || files::may_replace_archive(path)) return true;
  diag.say<diag::Id::not_an_archive>(path);
  return false;
}

bool netex_may_replace(diag::Channel& diag, const char* path) {
  const bool archive = files::is_archive_path(path);
  if (files::may_replace(path, archive ? files::is_netex_archive : files::is_netex_document)) return true;
  if (archive)
    diag.say<diag::Id::not_a_netex_archive>(path);
  else
    diag.say<diag::Id::not_a_netex_document>(path);
  return false;
}

bool qgis_may_replace(diag::Channel& diag, const char* path) {
  const bool document = exporter::ends_with_qgs(path);
  if (files::may_replace(path, document ? files::is_qgis_document : files::is_qgis_archive)) return true;
  diag.say<diag::Id::not_a_qgis_project>(path);
  return false;
}

// The project names the database's path inside its XML text: both must be text.
bool qgis_names_fit(diag::Channel& diag, const RunOptions& options, const char* path) {
  if (!options.db_path) return true;
  const char* name = exporter::qgis_name_not_text(options.db_path, path);
  if (!name) return true;
  // This compares addresses, not text: it picks the right option only while qgis_name_not_text
  // returns one of the two pointers it was given.
  diag.say<diag::Id::name_not_for_qgis>(name == options.db_path ? "--db-path" : "--qgis-project", name);
  return false;
}

// The writers, each given the lane's context and the run's options.
bool write_orxtxt(RunContext& ctx, const RunOptions& options, const exporter::Overlay*) {
  return exporter::export_txt(ctx, options.txt_dir);
}

bool write_qgis_project(RunContext& ctx, const RunOptions& options, const exporter::Overlay* overlay) {
  return exporter::export_qgis_project(ctx, options.db_path, options.qgis_project, overlay);
}

// The results go unused here because the pass itself records what it leaves out, in plan_left_out.
std::unique_ptr<exporter::plan::PlanSink> gtfs_writer(RunContext& ctx, const RunOptions& options, ExportResults&) {
  return exporter::gtfs_sink(ctx, options.gtfs_path, {options.gtfs_url, options.gtfs_route_type});
}

std::unique_ptr<exporter::plan::PlanSink> netex_writer(RunContext& ctx, const RunOptions& options,
                                                       ExportResults& results) {
  return exporter::netex_sink(ctx, options.netex_path, &results.netex_left_out);
}

// The standard trips the NeTEx document left out: a row each, at the
// standard trip's element, as for what the published feeds leave out.
void note_netex_left_out(const ExportResults& results, report::Report& problems) {
  // Runs on the calling thread after the NeTEx lane has finished, whether or not it succeeded, so
  // the list is no longer being filled. A note_left_out function must read only what its own lane
  // filled, since later lanes may still be writing theirs.
  for (const exporter::netex::LeftOut& l : results.netex_left_out)
    problems.problem({}, "CorsaStd", "id=" + std::to_string(l.standard), "tpl_corse_standard",
                     diag::code_of(diag::Code::lone_stop_standard_trip), l.problem, report::Effect::left_out);
}
}  // namespace

const std::vector<Output>& outputs() {
  using diag::OutputName;
  using diag::text_of;
  // The initialisers are positional, so two neighbouring flags swapped would still compile. Entry
  // order is also the order in which lanes show their lines. The report has no lane, hence neither
  // writer; an export sets exactly one, and plan_sink would win if both were set.
  static const std::vector<Output> registry = {
      {"-r", "--report-path", &RunOptions::report_path, true, text_of(OutputName::report), nullptr, false, true, true,
       true, nullptr, nullptr, false, false, nullptr, claim_file, report_may_replace, a_file, nullptr, std::nullopt,
       nullptr},
      {"-t", "--dir-txt-path", &RunOptions::txt_dir, false, text_of(OutputName::orxtxt), &kOrxTxtDone, true, false,
       false, false, write_orxtxt, nullptr, true, true, nullptr,
       [](files::PathClaims& claims, const char* option, const char* path) {
         claims.directory(option, path, exporter::txt_file_names());
       },
       nullptr, a_directory, nullptr, Export::orxtxt, text_of(diag::Id::stage_orxtxt_failed)},
      {"-g", "--dir-gtfs-path", &RunOptions::gtfs_path, false, text_of(OutputName::gtfs), &kGtfsDone, true, false,
       false, false, nullptr, gtfs_writer, true, true, nullptr,
       [](files::PathClaims& claims, const char* option, const char* path) {
         // The same test decides the claim, the replacement check and the place, so they agree:
         // feed.zip is one file, feed a directory with its member names.
         if (gtfs_archive(path))
           claims.file(option, path);
         else
           claims.directory(option, path, exporter::gtfs_feed_files());
       },
       gtfs_may_replace,
       [](const char* path) { return gtfs_archive(path) ? files::Place::file : files::Place::directory; },
       nullptr, Export::gtfs, text_of(diag::Id::stage_gtfs_failed)},
      {"-n", "--netex-path", &RunOptions::netex_path, false, text_of(OutputName::netex), &kNetexDone, true, false,
       false, false, nullptr, netex_writer, true, true, note_netex_left_out, claim_file, netex_may_replace, a_file,
       nullptr, Export::netex, text_of(diag::Id::stage_netex_failed)},
      {nullptr, "--qgis-project", &RunOptions::qgis_project, false, text_of(OutputName::qgis_project), &kQgisDone,
       true, false, false, false, write_qgis_project, nullptr, false, false, nullptr, claim_file, qgis_may_replace,
       a_file, qgis_names_fit, Export::qgis_project, text_of(diag::Id::stage_qgis_project_failed)},
  };
  return registry;
}

std::size_t usage_position(const char* text) {
  const char* at = std::strstr(diag::kUsage, text);
  // A missing text gets the usage text's length, beyond the offset of any option found: in "-a
  // --bb", "--bb" gives 3 and "--cc" gives 7, so it sorts last.
  return at ? static_cast<std::size_t>(at - diag::kUsage) : std::strlen(diag::kUsage);
}

std::vector<const Output*> outputs_in_usage_order() {
  std::vector<const Output*> ordered;
  for (const Output& output : outputs()) ordered.push_back(&output);
  // Stable, so options missing from the usage text, which tie, keep their registry order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Output* a, const Output* b) {
    return usage_position(a->long_form) < usage_position(b->long_form);
  });
  return ordered;
}

const char* option_name(const Output& output) { return output.short_form ? output.short_form : output.long_form; }

std::vector<const char*> paths_of(const Output& output, const RunOptions& options) {
  // The report ignores its path member here and yields every form's path.
  if (output.one_per_form) return options.report_paths;
  const char* path = options.*output.path;
  if (!path) return {};
  return {path};
}

}  // namespace vetrix::app
