#include <sqlite3.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/check_database.hpp"
#include "app/exports.hpp"
#include "app/outputs.hpp"
#include "files/paths.hpp"
#include "app/run_options.hpp"
#include "compare/compare.hpp"
#include "context/context.hpp"
#include "context/interrupt.hpp"
#include "context/reasons.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"
#include "derive/derive.hpp"
#include "files/archive.hpp"
#include "files/file_kind.hpp"
#include "files/output_file.hpp"
#include "export/qgis/qgis_project.hpp"
#include "ingest/ingest.hpp"
#include "derive/checks.hpp"
#include "context/diagnostics.hpp"
#include "context/progress.hpp"
#include "report/report.hpp"
#include "setup/setup.hpp"

namespace vetrix::app {

namespace {

double seconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// For people watching: at the end of a run that did all it was asked, how
// long it took and what it wrote.
void say_done(std::chrono::steady_clock::time_point began, const std::vector<std::string>& written) {
  if (!progress::shown_to_people() || written.empty()) return;
  std::string list;
  for (const std::string& w : written) list += (list.empty() ? "" : ", ") + w;
  diag::print<diag::Line::run_done>(progress::duration(seconds_since(began)).c_str(), list.c_str());
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Sets PRAGMA user_version to 1, the documented mark of a database whose run
// completed; it stays 0 (SQLite's default) while the database is incomplete.
constexpr const char* kMarkComplete = "PRAGMA user_version = 1";

// After the database's hold failed on a lock: who usually holds it.
void say_if_in_use(diag::Channel& diag, const char* path) {
  if (diag.last_database_error() == sqlite3_errstr(SQLITE_BUSY)) diag.say<diag::Id::database_in_use>(path);
}

// With --overwrite: removes the database file left by an earlier run and its
// journal files. Only a regular file that is empty or holds an SQLite
// database is removed, so that a mistyped path never deletes a document, and
// only while this run holds the database's exclusive lock, so that a
// database another process is using is never removed. Returns 0 when the way
// is clear, else the exit status after printing why the file is kept.
int remove_previous_database(diag::Channel& diag, const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return 0;  // nothing to remove
  if (!S_ISREG(st.st_mode)) return 0;    // opening it will say what is wrong
  if (st.st_size > 0) {
    static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
    char head[sizeof kHeader] = {};
    File f(std::fopen(path, "rb"));
    if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0) {
      diag.say<diag::Id::not_a_database>(path);
      return -1;
    }
  }
  // Another run of this program holds its database by an advisory lock; any
  // other program by SQLite's own locks: the exclusive one is taken without
  // waiting and held while the files are removed.
  db::Connection old;
  if (const int rc = old.open(path); rc != SQLITE_OK) {
    diag.say<diag::Id::cannot_open_because>(path, diag::database_reason(rc, errno).c_str());
    return -1;
  }
  sqlite3_busy_timeout(old.get(), 0);
  if (!old.hold_for_run(path) || !old.exec("BEGIN EXCLUSIVE")) {
    say_if_in_use(diag, path);
    return 1;
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string name = std::string(path) + suffix;
    if (std::remove(name.c_str()) != 0 && errno != ENOENT) {
      diag.say<diag::Id::cannot_open_because>(name.c_str(), diag::reason(errno).c_str());
      return -1;
    }
  }
  return 0;
}

// With a report: a stage that did not complete, with the last message it
// said (the database's, or the export's; see diag::Channel::failure_since),
// or `otherwise` when it said none.
void note_stage_failed(diag::Channel& diag, report::Report* problems, const char* table,
                       const diag::Channel::Mark& begin, const char* otherwise, const char* code = diag::code_of(diag::Code::stage_failed)) {
  if (!problems) return;
  problems->problem({}, "", "", table, code, diag.failure_since(begin, otherwise),
                    report::Effect::stage_failed);
}

// With a report: what an export leaves out (a stop it cannot place and the
// trips that serve it, dates it cannot write, a route without its shape) is
// said on standard error; each such line is a report row too, about the
// item it names when it names one.
class LeftOut {
 public:
  LeftOut(diag::Channel& diag, report::Report* problems) : diag_(diag), problems_(problems) {
    if (!problems_) return;
    diag_.listen([this](const diag::Said& said) { note(said); });
  }
  ~LeftOut() {
    if (problems_) diag_.listen(nullptr);
  }
  LeftOut(const LeftOut&) = delete;
  LeftOut& operator=(const LeftOut&) = delete;

 private:
  void note(const diag::Said& said) {
    using diag::Id;
    const auto row = [&](const char* element, std::string key, const char* table, const char* code) {
      problems_->problem({}, element, key, table, code, said.text, report::Effect::left_out);
    };
    const auto& a = said.arguments;
    switch (said.id) {
      case Id::stop_without_point:
        row("Fmt", "code=" + a[1], "tpl_fermate", diag::code_of(diag::Code::stop_without_point));
        break;
      case Id::stop_outside_italy:
        row("Fmt", "code=" + a[1], "tpl_fermate", diag::code_of(diag::Code::stop_outside_italy));
        break;
      case Id::trips_skipped_for_stops:
        row("", "", "tpl_corse", diag::code_of(diag::Code::trips_left_out));
        break;
      case Id::trips_skipped_for_departure:
        row("", "", "tpl_corse", diag::code_of(diag::Code::trips_left_out_departure));
        break;
      case Id::bad_dates_skipped:
        row("", "", "tpl_giorni", diag::code_of(diag::Code::dates_left_out));
        break;
      case Id::route_not_placeable:
        row("Itn", "code=" + a[0], "tpl_percorsi", diag::code_of(diag::Code::route_without_shape));
        break;
      default:
        break;
    }
  }
  diag::Channel& diag_;
  report::Report* problems_;
};

// A database path that no longer names the file this run wrote (removed or
// replaced by another program) is said, and the run did not complete.
bool database_still_there(diag::Channel& diag, const RunOptions& options, const db::Connection& connection) {
  if (connection.still_at(options.db_path)) return true;
  diag.say<diag::Id::database_gone>(options.db_path);
  return false;
}

// The exports asked for that an incomplete database does not get: each is
// said once, and the earlier export files stay as they were.
void skip_exports(diag::Channel& diag, const RunOptions& options, report::Report* problems) {
  const auto skip = [&](const char* name) {
    const diag::Channel::Mark marks = diag.mark();
    diag.say<diag::Id::export_skipped>(name);
    note_stage_failed(diag, problems, "", marks, "", diag::code_of(diag::Code::export_skipped));
  };
  for (const Output& output : outputs())
    if (output.export_of_database && options.*output.path) skip(output.name);
}

// The plausibility checks, read-only: each finding is a warning row of the
// report, at the line of its element, which a second reading of the
// document finds (only when there are findings and a report).
void note_findings(const std::vector<derive::Finding>& findings, report::Report* problems, report::Tally& tally) {
  tally.warnings += static_cast<long>(findings.size());
  if (!problems) return;
  // Placed in the document when the report is finished (report::Report::finish).
  for (const derive::Finding& f : findings)
    problems->problem({}, f.element, f.key, f.table, f.code, f.problem, report::Effect::warning);
}

// The plausibility checks, found on the context they are handed (beside the
// exports, on a connection of their own) and noted when done.
struct Implausibilities {
  Implausibilities(report::Report* problems, report::Tally& tally)
      : beforehand{[this](RunContext& ctx) {
                     const progress::Step checking(diag::text_of(diag::Id::label_checks));
                     findings = derive::find_implausibilities(ctx);
                   },
                   [this, problems, &tally] { note_findings(findings, problems, tally); }} {}
  Implausibilities(const Implausibilities&) = delete;
  Implausibilities& operator=(const Implausibilities&) = delete;
  std::vector<derive::Finding> findings;
  Beforehand beforehand;
};

// Runs the exports asked for on the complete database (side by side, their
// lines in the registry's order: app/exports.hpp); the names of those written
// join `written`, and each one's report rows are noted once its lines were
// shown. Returns the exit status.
int export_all(const RunOptions& options, RunContext& ctx, report::Report* problems,
               std::vector<std::string>& written, const Beforehand* beforehand = nullptr) {
  // The report's map layer, when one is asked for, on top of the database's layers.
  std::unique_ptr<exporter::Overlay> findings;
  for (const char* report_path : options.report_paths)
    if (report::form_of(report_path) == report::Form::gpkg)
      findings.reset(new exporter::Overlay{report_path, report::map_layers(), "effetto", report::effect_colours()});
  const ExportResults exported = run_exports(
      options, ctx, findings.get(), [&](const ExportOutcome& export_done, const ExportResults& results) {
        const Output& output = *export_done.output;
        if (output.note_left_out && problems) output.note_left_out(results, *problems);
        if (!export_done.done) {
          note_stage_failed(ctx.diag, problems, "", export_done.begin, export_done.not_completed);
          return;
        }
        written.push_back(diag::format<diag::Id::written_output>(output.name, options.*output.path));
      },
      beforehand);
  bool all_done = exported.all_done;
  if (!database_still_there(ctx.diag, options, ctx.connection)) all_done = false;
  return all_done ? 0 : 1;
}

// Runs the stages on the open database; returns the exit status.
int run_stages(const RunOptions& options, RunContext& ctx, std::FILE* xml, report::Report* problems,
               report::Tally& tally, std::vector<std::string>& written) {
  db::Connection& connection = ctx.connection;
  diag::Channel::Mark marks = ctx.diag.mark();
  if (!setup::set_up_database(ctx)) {
    note_stage_failed(ctx.diag, problems, "", marks, diag::text_of(diag::Id::stage_setup_failed));
    skip_exports(ctx.diag, options, problems);
    return 1;
  }
  int level = 0;
  // The load reports its own problems.
  if (!ingest::load_xml(ctx, xml, &level, problems, &tally)) {
    skip_exports(ctx.diag, options, problems);
    return 1;
  }

  // The derived stages report their own failures and never stop the run; the
  // database is complete only when both did all they had to.
  bool complete = true;
  marks = ctx.diag.mark();
  if (level == 2 && !derive::rebuild_route_geometries(ctx)) {
    note_stage_failed(ctx.diag, problems, "tpl_percorsi", marks,
                      diag::text_of(diag::Id::stage_route_lines_failed));
    complete = false;
  }
  marks = ctx.diag.mark();
  if (!derive::expand_service_days(ctx)) {
    note_stage_failed(ctx.diag, problems, "tpl_giorni", marks,
                      diag::text_of(diag::Id::stage_service_days_failed));
    complete = false;
  }
  // The layer statistics are filled once every geometry is final, so that a
  // GIS client opens the database as it is, even read-only, without writing
  // them itself. The last committed transaction marks the database complete.
  marks = ctx.diag.mark();
  const auto layer_statistics = [&] {
    const progress::Step step(diag::text_of(diag::Id::label_layer_statistics));
    return setup::update_layer_statistics(ctx);
  };
  if (complete && !layer_statistics()) {
    note_stage_failed(ctx.diag, problems, "", marks, diag::text_of(diag::Id::stage_layer_statistics_failed));
    complete = false;
  }
  marks = ctx.diag.mark();
  if (complete && !connection.exec(kMarkComplete)) {
    note_stage_failed(ctx.diag, problems, "", marks, diag::text_of(diag::Id::stage_mark_failed));
    complete = false;
  }
  if (complete && !database_still_there(ctx.diag, options, connection)) return 1;
  if (!complete) {
    skip_exports(ctx.diag, options, problems);
    return 1;
  }
  // A check's database is deleted at its end: no line speaks of it.
  if (!options.check) {
    diag::print<diag::Line::database_done>();
    written.push_back(
        diag::format<diag::Id::written_output>(diag::text_of(diag::OutputName::database), options.db_path));
    interrupt::set_leftover(diag::format<diag::Id::left_complete_database>(options.db_path, options.db_path));
  }
  // The plausibility checks read the complete database: after a failed
  // stage its gaps (no service days at all, say) are that stage's failure,
  // not the plan's. They run beside the exports, their lines and rows first.
  const Implausibilities checks(problems, tally);
  const LeftOut left_out(ctx.diag, problems);
  return export_all(options, ctx, problems, written, &checks.beforehand);
}

// Every path of the run, resolved before anything is touched: none may name
// the document, the database (with its journals), the report or an export's
// files of another option. A new output registers its names here.
bool paths_are_apart(diag::Channel& diag, const RunOptions& options) {
  files::PathClaims claims;
  if (options.xml_path) claims.input("--xml-path", options.xml_path);
  if (options.db_path) claims.file("--db-path", options.db_path, {"-journal", "-wal", "-shm"});
  for (const Output& output : outputs())
    for (const char* path : paths_of(output, options)) output.claim(claims, output.long_form, path);
  return claims.check(diag);
}

// An existing file at an output's path is replaced only when it is of that
// output's kind (the database's kind is checked by --overwrite and the open).
bool outputs_may_replace(diag::Channel& diag, const RunOptions& options) {
  for (const Output& output : outputs())
    if (output.may_replace)
      for (const char* path : paths_of(output, options))
        if (!output.may_replace(diag, path)) return false;
  return true;
}

// Every output can be written where it is asked for, checked before the
// conversion, so that a mistyped folder never costs a whole run (and never
// leaves a database behind). The database of a check is made elsewhere; that
// of an export-only run is only read.
bool outputs_have_a_place(diag::Channel& diag, const RunOptions& options) {
  const bool writes_database = options.db_path && !options.check && !options.export_only;
  const auto placed = [&](bool begun_first) {
    for (const Output& output : outputs())
      if (output.begun_first == begun_first)
        for (const char* path : paths_of(output, options))
          if (!files::has_a_place(diag, path, output.place(path))) return false;
    return true;
  };
  return placed(true) && (!writes_database || files::has_a_place(diag, options.db_path, files::Place::database)) &&
         placed(false);
}

// A conversion into a database that is already there: a complete one, or
// one a failed or killed run left, is refused before any work (--overwrite
// starts again); an empty file is filled; anything else meets the open and
// the set-up, as it always did.
bool database_may_be_converted_into(diag::Channel& diag, const char* path) {
  switch (files::database_state(path)) {
    case files::DatabaseState::complete:
      diag.say<diag::Id::database_exists>(path, path);
      return false;
    case files::DatabaseState::incomplete:
      diag.say<diag::Id::database_incomplete>(path);
      return false;
    default:
      return true;
  }
}

// Opens the document named by -x; false after saying why it cannot be read
// (missing, not permitted, a folder) or that it is an archive to extract.
bool open_document(diag::Channel& diag, const char* path, File& xml) {
  xml.reset(std::fopen(path, "rb"));
  int err = xml ? 0 : errno;
  // A directory opens on Linux but cannot be read: treat it as unopenable.
  struct stat st;
  if (xml && (fstat(fileno(xml.get()), &st) != 0 || S_ISDIR(st.st_mode))) {
    xml.reset();
    err = EISDIR;
  }
  if (!xml) {
    diag.say<diag::Id::cannot_open_because>(path, diag::reason(err).c_str());
    return false;
  }
  // A delivery still packed: what the parser would call malformed XML. Only
  // a file can be looked at and read again from its start; a FIFO or a
  // pipe goes to the parser as it is.
  if (!S_ISREG(st.st_mode)) return true;
  unsigned char head[4] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, xml.get());
  std::rewind(xml.get());
  if (n >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4) {
    diag.say<diag::Id::document_is_archive>(path, "ZIP");
    return false;
  }
  if (n >= 2 && head[0] == 0x1f && head[1] == 0x8b) {
    diag.say<diag::Id::document_is_archive>(path, "gzip");
    return false;
  }
  return true;
}

// The exit status of a check, from what the run found (see kCheck*).
int check_status(int run_status, const report::Tally& tally) {
  if (run_status != 0 || tally.load_stopped) return kCheckNotLoaded;
  if (tally.refused > 0 || tally.not_stored > 0 || tally.replaced > 0) return kCheckRowsAffected;
  if (tally.warnings > 0) return kCheckWarningsOnly;
  return kCheckClean;
}

// Names the run can write as asked: a database path SQLite can open (its
// whole resolved name, and its journal's, within SQLite's limit on a path
// name), and names the QGIS project can hold as XML text.
bool names_fit(diag::Channel& diag, const RunOptions& options) {
  if (options.db_path) {
    // The journal's name is the longest SQLite forms from it.
    constexpr int kJournal = sizeof "-journal" - 1;
    const int limit = (sqlite3_vfs_find(nullptr) ? sqlite3_vfs_find(nullptr)->mxPathname : 512) - kJournal;
    const std::string resolved = files::resolved_path(options.db_path);
    const long length = static_cast<long>(resolved.size());
    if (length > limit) {
      diag.say<diag::Id::database_path_too_long>(options.db_path, length, limit);
      return false;
    }
    // The journal's name must fit in one name of its directory too.
    const std::size_t slash = resolved.rfind('/');
    const long name = static_cast<long>(resolved.size() - (slash == std::string::npos ? 0 : slash + 1));
    const long most = ::pathconf(slash == std::string::npos ? "." : resolved.substr(0, slash + 1).c_str(), _PC_NAME_MAX);
    const long room = (most > 0 ? most : NAME_MAX) - kJournal;
    if (name > room) {
      diag.say<diag::Id::database_name_too_long>(options.db_path, name, room);
      return false;
    }
  }
  for (const Output& output : outputs())
    if (output.names_fit)
      for (const char* path : paths_of(output, options))
        if (!output.names_fit(diag, options, path)) return false;
  return true;
}

// The exports of a complete database, opened read-only: the database's
// bytes stay as they are, the outputs are those of a converting run.
int run_exports_only(const RunOptions& options, diag::Channel& diag) {
  const auto began = std::chrono::steady_clock::now();
  if (!paths_are_apart(diag, options) || !outputs_have_a_place(diag, options) || !outputs_may_replace(diag, options) ||
      !names_fit(diag, options))
    return -1;
  switch (files::database_state(options.db_path)) {
    case files::DatabaseState::complete:
      break;
    case files::DatabaseState::incomplete:
      diag.say<diag::Id::database_incomplete>(options.db_path);
      return -1;
    case files::DatabaseState::absent:
      diag.say<diag::Id::cannot_open_because>(options.db_path, diag::reason(ENOENT).c_str());
      return -1;
    default:
      diag.say<diag::Id::not_a_vetrix_database>(options.db_path);
      return -1;
  }
  db::Connection connection;
  if (const int rc = connection.open(options.db_path, db::Connection::Access::read_only); rc != SQLITE_OK) {
    diag.say<diag::Id::cannot_open_because>(options.db_path, diag::database_reason(rc, errno).c_str());
    return -1;
  }
  interrupt::set_leftover(diag::format<diag::Id::left_database_unchanged>(options.db_path));
  progress::Progress progress;
  RunContext ctx{connection, diag, progress};
  if (!connection.hold_for_reading(options.db_path)) {
    say_if_in_use(diag, options.db_path);
    return 1;
  }
  std::vector<std::string> written;
  const int status = export_all(options, ctx, nullptr, written);
  if (status == 0) say_done(began, written);
  return status;
}

}  // namespace

int run(const RunOptions& given, diag::Channel& diag) {
  if (given.compare)
    return compare::run({given.compare_old, given.compare_new, given.report_paths, given.compare_metres,
                         given.compare_week_given, given.compare_week_day},
                        diag);
  if (given.export_only) return run_exports_only(given, diag);
  const auto began = std::chrono::steady_clock::now();
  // A check loads into a temporary database and writes nothing else but the
  // report (the argument scan refused the other outputs).
  RunOptions options = given;
  if (options.check) options.overwrite = false;  // its database is always new
  TemporaryDatabase check_db;
  interrupt::set_leftover(diag::format<diag::Id::left_nothing>());
  if (!paths_are_apart(diag, options)) return -1;
  // The document is opened first, so that a missing input never creates the database.
  File xml;
  if (!open_document(diag, options.xml_path, xml)) return -1;
  if (!outputs_have_a_place(diag, options) || !outputs_may_replace(diag, options) || (!options.check && !names_fit(diag, options)))
    return -1;
  if (!options.check && !options.overwrite && !database_may_be_converted_into(diag, options.db_path)) return -1;
  // Read once from a FIFO or a pipe, the document is kept for the second
  // reading that places the report's warnings.
  File kept(options.report_path ? ingest::rereadable(xml.get()) : nullptr);
  std::FILE* document = kept ? kept.get() : xml.get();
  // The report is begun before anything is converted, like the database.
  std::unique_ptr<report::Report> problems;
  if (!options.report_paths.empty()) {
    problems = std::make_unique<report::Report>();
    for (const char* report_path : options.report_paths)
      if (!problems->open(report_path)) {
        diag.say<diag::Id::cannot_open_because>(report_path, diag::reason(errno).c_str());
        return -1;
      }
  }
  if (options.check) {
    if (!check_db.create(diag)) return -1;
    options.db_path = check_db.path();
    if (!names_fit(diag, options)) return -1;
    interrupt::set_leftover(diag::format<diag::Id::left_check>());
  }
  if (options.overwrite) {
    const int status = remove_previous_database(diag, options.db_path);
    if (status != 0) return status;
  }
  db::Connection connection;
  if (const int rc = connection.open(options.db_path); rc != SQLITE_OK) {
    diag.say<diag::Id::cannot_open_because>(options.db_path, diag::database_reason(rc, errno).c_str());
    return -1;
  }
  if (!options.check)
    interrupt::set_leftover(diag::format<diag::Id::left_incomplete_database>(options.db_path));
  // The run context every stage is handed.
  progress::Progress progress;
  RunContext ctx{connection, diag, progress};
  report::Tally tally;
  int status = 1;
  std::vector<std::string> written;
  const diag::Channel::Mark marks = ctx.diag.mark();
  if (connection.hold_for_run(options.db_path, options.check ? check_db.take_lock() : -1)) {
    status = run_stages(options, ctx, document, problems.get(), tally, written);
    // A stage that waited for a lock in vain.
    if (status != 0 && ctx.diag.database_errors() > marks.database_errors) say_if_in_use(diag, options.db_path);
  } else {
    say_if_in_use(diag, options.db_path);
    note_stage_failed(diag, problems.get(), "", marks, diag::text_of(diag::Id::stage_database_held));
    skip_exports(diag, options, problems.get());
  }
  // An interrupted run keeps the earlier report: it ends with its own line.
  if (interrupt::requested()) return status;
  // What got in: the per-table figures close the report. A transaction a
  // failed stage left open would be discarded when the connection closes;
  // it is discarded first, so that the figures count what stays.
  if (problems) {
    connection.rollback_if_open();
    problems->finish(ctx, [document](report::Positions& wanted) { ingest::locate_items(document, wanted); });
    // A report asked for and not whole is a stage not completed.
    if (!problems->commit(diag))
      status = 1;
    else
      for (const Output& output : outputs())
        if (output.one_per_form)
          for (const char* report_path : paths_of(output, options))
            written.push_back(diag::format<diag::Id::written_output>(output.name, report_path));
  }
  report::print_run_summary(diag, tally, options.report_path);
  if (!options.check) {
    if (status == 0) say_done(began, written);
    return status;
  }
  const int verdict = check_status(status, tally);
  if (verdict == kCheckClean) diag::print<diag::Line::check_clean>();
  return verdict;
}

int run_main(int argc, char** argv) {
  // Line-buffered progress keeps standard output and standard error in order
  // when both go to one log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  db::configure_library();
  // The process's one channel, handed to everything the run does.
  diag::Channel& diag = diag::channel();
  RunOptions options;
  if (!parse_args(argc, argv, options, diag)) return -1;
  // The status line is for people watching a terminal: never in a pipe, a
  // file or a log.
  progress::enable(!options.no_progress && ::isatty(STDERR_FILENO));
  if (options.version) {
    std::printf("vetrix %s\n", VETRIX_VERSION);
    return 0;
  }
  interrupt::install();
  const int status = run(options, diag);
  progress::finish();
  // Every staging file and the check's database are gone by now (their
  // owners dropped them); the line says what the run leaves.
  const int ended = interrupt::requested() ? interrupt::finish() : status;
  interrupt::uninstall();
  return ended;
}

}  // namespace vetrix::app
