#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <cstdio>
#include <memory>

#include "app/run_options.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"
#include "derive/derive.hpp"
#include "export/export.hpp"
#include "export/gtfs.hpp"
#include "export/qgis_project.hpp"
#include "ingest/ingest.hpp"
#include "report/progress.hpp"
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
// database is removed, so that a mistyped path never deletes a document.
// False after printing why the file is kept.
bool remove_previous_database(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return true;  // nothing to remove
  if (!S_ISREG(st.st_mode)) return true;    // opening it will say what is wrong
  if (st.st_size > 0) {
    static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
    char head[sizeof kHeader] = {};
    File f(std::fopen(path, "rb"));
    if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head || std::memcmp(head, kHeader, sizeof head) != 0) {
      std::fprintf(stderr, "impossibile aprire '%s': file is not a database\n", path);
      return false;
    }
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string name = std::string(path) + suffix;
    if (std::remove(name.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "impossibile aprire '%s': %s\n", name.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Stages 1 to 7: each returns 1 on success; the first failure ends the chain.
bool set_up_database(sqlite3* db) {
  return setup::init_spatial_metadata(db) && setup::enable_foreign_keys(db) && setup::seed_spatial_ref_sys(db) &&
         setup::create_schema(db) && setup::seed_companies(db) && setup::seed_public_bodies(db) &&
         setup::seed_lots(db);
}

// With a report: a stage that did not complete, with the last database
// message it printed, or `otherwise` when it printed none.
void note_stage_failed(report::Report* problems, const char* table, unsigned long errors_before,
                       const char* otherwise) {
  if (!problems) return;
  const std::string problem = db::errors_printed() > errors_before ? db::last_error() : std::string(otherwise);
  problems->problem({}, "", "", table, problem, report::Effect::stage_failed);
}

// Runs the stages on the open database; returns the exit status.
int run_stages(const RunOptions& options, db::Connection& connection, std::FILE* xml, report::Report* problems) {
  sqlite3* db = connection.get();
  unsigned long errors = db::errors_printed();
  if (!set_up_database(db)) {
    note_stage_failed(problems, "", errors, "set-up failed");
    return 1;
  }
  int level = 0;
  // The load reports its own problems.
  if (!ingest::load_xml(db, xml, &level, problems)) return 1;

  // The derived stages report their own failures and never stop the run; the
  // database is complete only when both did all they had to.
  bool complete = true;
  errors = db::errors_printed();
  if (level == 2 && !derive::rebuild_route_geometries(db)) {
    note_stage_failed(problems, "tpl_percorsi", errors, "route rebuild failed");
    complete = false;
  }
  errors = db::errors_printed();
  if (!derive::expand_service_days(db)) {
    note_stage_failed(problems, "tpl_giorni", errors, "service-day expansion failed");
    complete = false;
  }
  // The layer statistics are filled once every geometry is final, so that a
  // GIS client opens the database as it is, even read-only, without writing
  // them itself. The last committed transaction marks the database complete.
  errors = db::errors_printed();
  if (complete && !setup::update_layer_statistics(db)) {
    note_stage_failed(problems, "", errors, "layer statistics failed");
    complete = false;
  }
  errors = db::errors_printed();
  if (complete && !db::exec(db, kMarkComplete)) {
    note_stage_failed(problems, "", errors, "completion mark failed");
    complete = false;
  }
  if (complete) std::fputs("Generazione DB SpatiaLite terminata\n\n", stdout);

  bool all_done = complete;
  if (options.txt_dir || options.gtfs_path) connection.set_page_cache(db::kExportPageCacheKiB);
  if (options.txt_dir) {
    errors = db::errors_printed();
    if (exporter::export_txt(db, options.txt_dir)) {
      std::fputs("Generazione files OrxTxt terminata\n\n", stdout);
    } else {
      note_stage_failed(problems, "", errors, "OrxTxt export not completed (see standard error)");
      all_done = false;
    }
  }
  if (options.gtfs_path) {
    errors = db::errors_printed();
    const exporter::GtfsOptions gtfs{options.gtfs_url, options.gtfs_route_type};
    if (exporter::export_gtfs(db, options.gtfs_path, gtfs)) {
      std::fputs("Generazione files GTFS terminata\n\n", stdout);
    } else {
      note_stage_failed(problems, "", errors, "GTFS export not completed (see standard error)");
      all_done = false;
    }
  }
  if (options.qgis_project) {
    errors = db::errors_printed();
    if (exporter::export_qgis_project(db, options.db_path, options.qgis_project)) {
      std::fputs("Generazione progetto QGIS terminata\n\n", stdout);
    } else {
      note_stage_failed(problems, "", errors, "QGIS project not written (see standard error)");
      all_done = false;
    }
  }
  return all_done ? 0 : 1;
}

}  // namespace

int run(const RunOptions& options) {
  // The document is opened first, so that a missing input never creates the database.
  File xml(std::fopen(options.xml_path, "rb"));
  // A directory opens on Linux but cannot be read: treat it as unopenable.
  struct stat st;
  if (xml && (fstat(fileno(xml.get()), &st) != 0 || S_ISDIR(st.st_mode))) xml.reset();
  if (!xml) {
    std::fprintf(stderr, "impossibile aprire '%s'\n", options.xml_path);
    return -1;
  }
  // The report is created before anything is converted, like the database.
  std::unique_ptr<report::Report> problems;
  if (options.report_path) {
    problems = std::make_unique<report::Report>();
    if (!problems->open(options.report_path)) {
      std::fprintf(stderr, "impossibile aprire '%s'\n", options.report_path);
      return -1;
    }
  }
  if (options.overwrite && !remove_previous_database(options.db_path)) return -1;
  db::Connection connection;
  if (connection.open(options.db_path) != SQLITE_OK) {
    std::fprintf(stderr, "impossibile aprire '%s': %s\n", options.db_path, connection.message());
    return -1;
  }
  const int status = run_stages(options, connection, xml.get(), problems.get());
  // What got in: the per-table figures close the report. A transaction a
  // failed stage left open would be discarded when the connection closes;
  // it is discarded first, so that the figures count what stays.
  if (problems) {
    db::rollback_if_open(connection.get());
    problems->summary(connection.get());
  }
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
  if (!options.no_progress && ::isatty(STDERR_FILENO)) report::progress::enable();
  const int status = run(options);
  report::progress::finish();
  return status;
}

}  // namespace vetrix::app
