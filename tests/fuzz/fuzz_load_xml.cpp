// libFuzzer target: runs the XML stage on arbitrary bytes against a database
// that was set up once. After every input the harness throws away what the
// input left: an open transaction, then every row a document can store, so
// each input starts from the same freshly set-up state.
#include <fcntl.h>
#include <unistd.h>

// sqlite3.h must precede the SpatiaLite headers, which use its types.
#include <sqlite3.h>
#include <spatialite.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ingest/ingest.hpp"
#include "setup/setup.hpp"

namespace {

sqlite3* g_db = nullptr;
void* g_cache = nullptr;
int g_devnull = -1;
bool g_quiet = true;

// Children before parents, so that the foreign keys allow every delete.
const char* const kCleanup[] = {
    "DELETE FROM tpl_giorni", "DELETE FROM tpl_periodi", "DELETE FROM tpl_corse", "DELETE FROM tpl_linee_aziendali",
    "DELETE FROM tpl_linee_standard", "DELETE FROM tpl_corse_standard_orari", "DELETE FROM tpl_corse_standard",
    "DELETE FROM tpl_percorsi_tratte", "DELETE FROM tpl_percorsi", "DELETE FROM tpl_tratte",
    "DELETE FROM tpl_calendario", "DELETE FROM tpl_cadenze", "DELETE FROM tpl_rivendite", "DELETE FROM tpl_fermate",
    "DELETE FROM tpl_comunicazione"};
sqlite3_stmt* g_cleanup[sizeof kCleanup / sizeof kCleanup[0]];
int g_changes = 0;  // sqlite3_total_changes after the last cleanup

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz harness: %s failed: %s\n", what, sqlite3_errmsg(g_db));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_quiet = std::getenv("VETRIX_FUZZ_VERBOSE") == nullptr;
  g_devnull = ::open("/dev/null", O_WRONLY);
  check(sqlite3_open(":memory:", &g_db) == SQLITE_OK, "open");
  g_cache = spatialite_alloc_connection();
  spatialite_init_ex(g_db, g_cache, 0);
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  using namespace vetrix::setup;
  check(init_spatial_metadata(g_db) && enable_foreign_keys(g_db) && seed_spatial_ref_sys(g_db) &&
            create_schema(g_db) && seed_companies(g_db) && seed_public_bodies(g_db) && seed_lots(g_db),
        "setup");
  std::fclose(stdout);
  stdout = saved;
  for (size_t i = 0; i < sizeof kCleanup / sizeof kCleanup[0]; ++i)
    check(sqlite3_prepare_v2(g_db, kCleanup[i], -1, &g_cleanup[i], nullptr) == SQLITE_OK, "prepare cleanup");
  g_changes = sqlite3_total_changes(g_db);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  if (!in) return 0;
  int saved_out = -1, saved_err = -1;
  if (g_quiet) {
    std::fflush(stdout);
    saved_out = ::dup(1);
    saved_err = ::dup(2);
    ::dup2(g_devnull, 1);
    ::dup2(g_devnull, 2);
  }
  int level = 0;
  vetrix::ingest::load_xml(g_db, in, &level);
  std::fclose(in);
  if (g_quiet) {
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
  }
  if (!sqlite3_get_autocommit(g_db)) check(sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK, "rollback");
  // Most inputs store nothing: only clean up after a change.
  if (sqlite3_total_changes(g_db) != g_changes) {
    for (sqlite3_stmt* s : g_cleanup) {
      check(sqlite3_step(s) == SQLITE_DONE, "cleanup");
      sqlite3_reset(s);
    }
    g_changes = sqlite3_total_changes(g_db);
  }
  return 0;
}
