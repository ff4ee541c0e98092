#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/exports.hpp"
#include "app/paths.hpp"
#include "app/run_options.hpp"
#include "compare/compare.hpp"
#include "context/context.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"
#include "derive/derive.hpp"
#include "export/archive.hpp"
#include "export/export.hpp"
#include "export/gtfs.hpp"
#include "export/netex.hpp"
#include "export/qgis_project.hpp"
#include "ingest/ingest.hpp"
#include "derive/checks.hpp"
#include "context/diagnostics.hpp"
#include "context/progress.hpp"
#include "report/report.hpp"
#include "setup/setup.hpp"

namespace vetrix::app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Sets PRAGMA user_version to 1, the documented mark of a database whose run
// completed; it stays 0 (SQLite's default) while the database is incomplete.
constexpr const char* kMarkComplete = "PRAGMA user_version = 1";

// With --overwrite: removes the database file left by an earlier run and its
// journal files. Only a regular file that is empty or holds an SQLite
// database is removed, so that a mistyped path never deletes a document, and
// only while this run holds the database's exclusive lock, so that a
// database another process is using is never removed. Returns 0 when the way
// is clear, else the exit status after printing why the file is kept.
int remove_previous_database(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return 0;  // nothing to remove
  if (!S_ISREG(st.st_mode)) return 0;    // opening it will say what is wrong
  if (st.st_size > 0) {
    static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
    char head[sizeof kHeader] = {};
    File f(std::fopen(path, "rb"));
    if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0) {
      diag::say<diag::Id::not_a_database>(path);
      return -1;
    }
  }
  // Another run of this program holds its database by an advisory lock; any
  // other program by SQLite's own locks: the exclusive one is taken without
  // waiting and held while the files are removed.
  db::Connection old;
  if (old.open(path) != SQLITE_OK) {
    diag::say<diag::Id::cannot_open_because>(path, old.last_error());
    return -1;
  }
  sqlite3_busy_timeout(old.get(), 0);
  if (!old.hold_for_run(path)) return 1;
  if (!old.exec("BEGIN EXCLUSIVE")) return 1;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string name = std::string(path) + suffix;
    if (std::remove(name.c_str()) != 0 && errno != ENOENT) {
      diag::say<diag::Id::cannot_open_because>(name.c_str(), std::strerror(errno));
      return -1;
    }
  }
  return 0;
}

// With a report: a stage that did not complete, with the last message it
// said (the database's, or the export's; see diag::Channel::failure_since),
// or `otherwise` when it said none.
void note_stage_failed(report::Report* problems, const char* table, const diag::Channel::Mark& begin,
                       const char* otherwise) {
  if (!problems) return;
  problems->problem({}, "", "", table, diag::channel().failure_since(begin, otherwise), report::Effect::stage_failed);
}

// A database path that no longer names the file this run wrote (removed or
// replaced by another program) is said, and the run did not complete.
bool database_still_there(const RunOptions& options, const db::Connection& connection) {
  if (connection.still_at(options.db_path)) return true;
  diag::say<diag::Id::database_gone>(options.db_path);
  return false;
}

// The exports asked for that an incomplete database does not get: each is
// said once, and the earlier export files stay as they were.
void skip_exports(const RunOptions& options, report::Report* problems) {
  const auto skip = [&](const char* name) {
    const diag::Channel::Mark marks = diag::channel().mark();
    diag::say<diag::Id::export_skipped>(name);
    note_stage_failed(problems, "", marks, "");
  };
  if (options.txt_dir) skip("OrxTxt");
  if (options.gtfs_path) skip("GTFS");
  if (options.netex_path) skip("NeTEx");
  if (options.qgis_project) skip("progetto QGIS");
}

// The plausibility checks, read-only: each finding is a warning row of the
// report, at the line of its element, which a second reading of the
// document finds (only when there are findings and a report).
void note_findings(const std::vector<derive::Finding>& findings, std::FILE* xml, report::Report* problems,
                   report::Tally& tally) {
  tally.warnings += static_cast<long>(findings.size());
  if (!problems || findings.empty()) return;
  ingest::Positions where;
  for (const derive::Finding& f : findings) where[{f.element, f.key}];
  ingest::locate_items(xml, where);
  for (const derive::Finding& f : findings)
    problems->problem(where[{f.element, f.key}], f.element, f.key, f.table, f.problem, report::Effect::warning);
}

void note_implausibilities(RunContext& ctx, std::FILE* xml, report::Report* problems, report::Tally& tally) {
  note_findings(derive::find_implausibilities(ctx), xml, problems, tally);
}

// The standard trips the NeTEx document left out: a warning row each, at
// the standard trip's element.
void note_netex_left_out(const std::vector<exporter::netex::LeftOut>& left_out, std::FILE* xml,
                         report::Report* problems, report::Tally& tally) {
  std::vector<derive::Finding> findings;
  for (const exporter::netex::LeftOut& l : left_out)
    findings.push_back({"CorsaStd", "id=" + std::to_string(l.standard), "tpl_corse_standard", l.problem});
  note_findings(findings, xml, problems, tally);
}

// Runs the stages on the open database; returns the exit status.
int run_stages(const RunOptions& options, RunContext& ctx, std::FILE* xml, report::Report* problems,
               report::Tally& tally) {
  db::Connection& connection = ctx.connection;
  diag::Channel::Mark marks = ctx.diag.mark();
  if (!setup::set_up_database(ctx)) {
    note_stage_failed(problems, "", marks, "set-up failed");
    skip_exports(options, problems);
    return 1;
  }
  int level = 0;
  // The load reports its own problems.
  if (!ingest::load_xml(ctx, xml, &level, problems, &tally)) {
    skip_exports(options, problems);
    return 1;
  }

  // The derived stages report their own failures and never stop the run; the
  // database is complete only when both did all they had to.
  bool complete = true;
  marks = ctx.diag.mark();
  if (level == 2 && !derive::rebuild_route_geometries(ctx)) {
    note_stage_failed(problems, "tpl_percorsi", marks, "route rebuild failed");
    complete = false;
  }
  marks = ctx.diag.mark();
  if (!derive::expand_service_days(ctx)) {
    note_stage_failed(problems, "tpl_giorni", marks, "service-day expansion failed");
    complete = false;
  }
  // The layer statistics are filled once every geometry is final, so that a
  // GIS client opens the database as it is, even read-only, without writing
  // them itself. The last committed transaction marks the database complete.
  marks = ctx.diag.mark();
  if (complete && !setup::update_layer_statistics(ctx)) {
    note_stage_failed(problems, "", marks, "layer statistics failed");
    complete = false;
  }
  marks = ctx.diag.mark();
  if (complete && !connection.exec(kMarkComplete)) {
    note_stage_failed(problems, "", marks, "completion mark failed");
    complete = false;
  }
  if (complete && !database_still_there(options, connection)) return 1;
  if (!complete) {
    skip_exports(options, problems);
    return 1;
  }
  diag::print<diag::Line::database_done>();
  // The plausibility checks read the complete database: after a failed
  // stage its gaps (no service days at all, say) are that stage's failure,
  // not the plan's.
  note_implausibilities(ctx, xml, problems, tally);

  // The exports side by side (app/exports.hpp); each one's report rows
  // once its lines were shown.
  const ExportResults exported =
      run_exports(options, ctx, [&](const ExportOutcome& export_done, const ExportResults& results) {
        if (export_done.output == Output::netex) note_netex_left_out(results.netex_left_out, xml, problems, tally);
        if (!export_done.done) note_stage_failed(problems, "", export_done.begin, export_done.not_completed);
      });
  bool all_done = exported.all_done;
  if (!database_still_there(options, connection)) all_done = false;
  return all_done ? 0 : 1;
}

// Every path of the run, resolved before anything is touched: none may name
// the document, the database (with its journals), the report or an export's
// files of another option. A new output registers its names here.
bool paths_are_apart(const RunOptions& options) {
  PathClaims claims;
  claims.input("--xml-path", options.xml_path);
  if (options.db_path) claims.file("--db-path", options.db_path, {"-journal", "-wal", "-shm"});
  if (options.report_path) claims.file("--report-path", options.report_path);
  if (options.txt_dir) claims.directory("--dir-txt-path", options.txt_dir, exporter::txt_file_names());
  if (options.gtfs_path) {
    if (exporter::is_archive_path(options.gtfs_path))
      claims.file("--dir-gtfs-path", options.gtfs_path);
    else
      claims.directory("--dir-gtfs-path", options.gtfs_path, exporter::gtfs_feed_files());
  }
  if (options.netex_path) claims.file("--netex-path", options.netex_path);
  if (options.qgis_project) claims.file("--qgis-project", options.qgis_project);
  return claims.check();
}

// An existing file at an output's path is replaced only when it is of that
// output's kind (the database's kind is checked by --overwrite and the open).
bool outputs_may_replace(const RunOptions& options) {
  if (options.report_path && !report::Report::may_replace(options.report_path)) {
    diag::say<diag::Id::not_a_report>(options.report_path);
    return false;
  }
  if (options.gtfs_path && exporter::is_archive_path(options.gtfs_path) &&
      !exporter::may_replace_archive(options.gtfs_path)) {
    diag::say<diag::Id::not_an_archive>(options.gtfs_path);
    return false;
  }
  return true;
}

// The temporary database of a check: an empty file made under $TMPDIR (or
// /tmp), removed with its journal when the check ends.
class TemporaryDatabase {
 public:
  bool create() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/vetrix-check-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) {
      diag::say<diag::Id::cannot_open_because>(path_.c_str(), std::strerror(errno));
      path_.clear();
      return false;
    }
    ::close(fd);
    return true;
  }
  ~TemporaryDatabase() {
    if (path_.empty()) return;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace

int run(const RunOptions& given) {
  if (given.compare)
    return compare::run({given.compare_old, given.compare_new, given.report_path, given.compare_metres,
                         given.compare_week_given, given.compare_week_day});
  // A check loads into a temporary database and writes nothing else but the report.
  RunOptions options = given;
  TemporaryDatabase check_db;
  if (options.check) {
    options.txt_dir = nullptr;
    options.gtfs_path = nullptr;
    options.qgis_project = nullptr;
    options.overwrite = false;
  }
  if (!paths_are_apart(options) || !outputs_may_replace(options)) return -1;
  // The document is opened first, so that a missing input never creates the database.
  File xml(std::fopen(options.xml_path, "rb"));
  // A directory opens on Linux but cannot be read: treat it as unopenable.
  struct stat st;
  if (xml && (fstat(fileno(xml.get()), &st) != 0 || S_ISDIR(st.st_mode))) xml.reset();
  if (!xml) {
    diag::say<diag::Id::cannot_open>(options.xml_path);
    return -1;
  }
  // The report is begun before anything is converted, like the database.
  std::unique_ptr<report::Report> problems;
  if (options.report_path) {
    problems = std::make_unique<report::Report>();
    if (!problems->open(options.report_path)) {
      diag::say<diag::Id::cannot_open>(options.report_path);
      return -1;
    }
  }
  if (options.check) {
    if (!check_db.create()) return -1;
    options.db_path = check_db.path();
  }
  if (options.overwrite) {
    const int status = remove_previous_database(options.db_path);
    if (status != 0) return status;
  }
  db::Connection connection;
  if (connection.open(options.db_path) != SQLITE_OK) {
    diag::say<diag::Id::cannot_open_because>(options.db_path, connection.last_error());
    return -1;
  }
  // The run context every stage is handed.
  progress::Progress progress;
  RunContext ctx{connection, diag::channel(), progress};
  report::Tally tally;
  int status = 1;
  const diag::Channel::Mark marks = ctx.diag.mark();
  if (connection.hold_for_run(options.db_path)) {
    status = run_stages(options, ctx, xml.get(), problems.get(), tally);
  } else {
    note_stage_failed(problems.get(), "", marks, "database is locked");
    skip_exports(options, problems.get());
  }
  // What got in: the per-table figures close the report. A transaction a
  // failed stage left open would be discarded when the connection closes;
  // it is discarded first, so that the figures count what stays.
  if (problems) {
    connection.rollback_if_open();
    problems->summary(ctx);
    // A report asked for and not whole is a stage not completed.
    if (!problems->commit()) status = 1;
  }
  report::print_run_summary(tally, options.report_path);
  return status;
}


int run_main(int argc, char** argv) {
  // Line-buffered progress keeps standard output and standard error in order
  // when both go to one log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  db::configure_library();
  RunOptions options;
  if (!parse_args(argc, argv, options)) return -1;
  // The status line is for people watching a terminal: never in a pipe, a
  // file or a log.
  progress::enable(!options.no_progress && ::isatty(STDERR_FILENO));
  const int status = run(options);
  progress::finish();
  return status;
}

}  // namespace vetrix::app
