#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "app/run_options.hpp"
#include "db/connection.hpp"
#include "derive/derive.hpp"
#include "export/export.hpp"
#include "ingest/ingest.hpp"
#include "setup/setup.hpp"

namespace vetrix::app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
  db::Connection connection;
  if (connection.open(options.db_path) != SQLITE_OK) {
    std::fprintf(stderr, "impossibile aprire '%s': %s\n", options.db_path, connection.message());
    return -1;
  }
  sqlite3* db = connection.get();

  int level = 0;
  if (!build_database(db, xml.get(), level)) return 0;

  // The derived stages report their own failures and never stop the run.
  if (level == 2) derive::rebuild_route_geometries(db);
  derive::expand_service_days(db);
  std::fputs("Generazione DB SpatiaLite terminata\n\n", stdout);

  if (options.txt_dir) {
    connection.set_page_cache(db::kExportPageCacheKiB);
    if (exporter::export_txt(db, options.txt_dir)) std::fputs("Generazione files OrxTxt terminata\n\n", stdout);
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
