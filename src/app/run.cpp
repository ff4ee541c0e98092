// sqlite3.h must precede the SpatiaLite headers, which use its types.
#include <sqlite3.h>
#include <spatialite.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "app/run_options.hpp"
#include "derive/derive.hpp"
#include "export/export.hpp"
#include "export/gtfs.hpp"
#include "ingest/ingest.hpp"
#include "setup/setup.hpp"

namespace vetrix::app {

namespace {

constexpr const char* kPageCache = "PRAGMA cache_size = -8192";
// The export only reads; its sorters size their buffers from the page cache,
// so it runs with SQLite's default (2 MB) and memory stays flat.
constexpr const char* kDefaultPageCache = "PRAGMA cache_size = -2000";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The run's one database connection with the SpatiaLite functions registered
// on it; closing it discards any transaction a failed stage left open.
class Connection {
 public:
  ~Connection() {
    if (db_) sqlite3_close(db_);
    if (cache_) spatialite_cleanup_ex(cache_);
  }
  // Opens (creating when missing) the database file; false on failure, after
  // printing the message.
  bool open(const char* path) {
    // The run is single-threaded: the connection needs no mutex of its own.
    int rc = sqlite3_open_v2(path, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::fprintf(stderr, "impossibile aprire '%s': %s\n", path, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
      return false;
    }
    cache_ = spatialite_alloc_connection();
    spatialite_init_ex(db_, cache_, 0);
    // A page cache of 8 MB (the default is 2 MB) keeps the pages that the
    // service-day inserts touch in memory instead of re-reading them from the
    // file; it bounds memory whatever the size of the document.
    sqlite3_exec(db_, kPageCache, nullptr, nullptr, nullptr);
    return true;
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  void* cache_ = nullptr;
};

// Stages 1 to 8: each returns 1 on success; the first failure ends the chain.
bool build_database(sqlite3* db, std::FILE* xml, int& level) {
  return setup::init_spatial_metadata(db) && setup::enable_foreign_keys(db) && setup::seed_spatial_ref_sys(db) &&
         setup::create_schema(db) && setup::seed_companies(db) && setup::seed_public_bodies(db) &&
         setup::seed_lots(db) && ingest::load_xml(db, xml, &level);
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
  Connection connection;
  if (!connection.open(options.db_path)) return -1;
  sqlite3* db = connection.get();

  int level = 0;
  if (!build_database(db, xml.get(), level)) return 0;

  // The derived stages report their own failures and never stop the run.
  if (level == 2) derive::rebuild_route_geometries(db);
  derive::expand_service_days(db);
  std::fputs("Generazione DB SpatiaLite terminata\n\n", stdout);

  if (options.txt_dir || options.gtfs_path) sqlite3_exec(db, kDefaultPageCache, nullptr, nullptr, nullptr);
  if (options.txt_dir) {
    if (exporter::export_txt(db, options.txt_dir)) std::fputs("Generazione files OrxTxt terminata\n\n", stdout);
  }
  if (options.gtfs_path) {
    const exporter::GtfsOptions gtfs{options.gtfs_url, options.gtfs_route_type};
    if (exporter::export_gtfs(db, options.gtfs_path, gtfs)) std::fputs("Generazione files GTFS terminata\n\n", stdout);
  }
  return 0;
}

int run_main(int argc, char** argv) {
  // Line-buffered progress keeps standard output and standard error in order
  // when both go to one log.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Nothing reads SQLite's memory statistics; keeping them costs a mutex per allocation.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  RunOptions options;
  if (!parse_args(argc, argv, options)) return -1;
  return run(options);
}

}  // namespace vetrix::app
