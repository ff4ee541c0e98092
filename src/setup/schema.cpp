#include <cstdio>

#include "db/db.hpp"
#include "setup/schema_statements.hpp"
#include "setup/setup.hpp"

namespace vetrix::setup {

namespace {
// SpatiaLite 5's InitSpatialMetaData() without arguments fills spatial_ref_sys
// with its own thousands of rows; this form creates the tables empty, as the
// reference seed expects, inside a transaction of its own.
constexpr const char* kInitSpatialMetaData = "SELECT InitSpatialMetaData(1, 'NONE')";
constexpr const char* kEnableForeignKeys = "PRAGMA foreign_keys = 1";
constexpr const char* kUpdateLayerStatistics = "SELECT UpdateLayerStatistics()";
}  // namespace

int update_layer_statistics(sqlite3* db) {
  // SpatiaLite answers 1 when every geometry column was measured and 0
  // otherwise, without an error of the statement itself.
  db::Statement statement;
  if (!statement.prepare(db, kUpdateLayerStatistics)) return 0;
  const int rc = statement.step();
  if (rc == SQLITE_ROW && statement.row().integer(0) == 1) return 1;
  if (rc != SQLITE_ROW) {
    db::print_error(db);
  } else {
    db::print_error("UpdateLayerStatistics failed");
  }
  return 0;
}

int init_spatial_metadata(sqlite3* db) {
  std::fputs("\tcreazione tavole Spatial MetaData ...\n", stdout);
  // Only the execution status counts: SpatiaLite reports its own inner failures.
  return db::exec(db, kInitSpatialMetaData, "InitSpatialMetaData error: ") ? 1 : 0;
}

int enable_foreign_keys(sqlite3* db) {
  std::fputs("\tabilitazione vincoli Foreign Keys ...\n", stdout);
  return db::exec(db, kEnableForeignKeys) ? 1 : 0;
}

int create_schema(sqlite3* db) {
  std::fputs("\tcreazione tavole VELTARO ...\n", stdout);
  // A failing statement leaves the transaction open; closing the connection
  // discards it, so no part of the schema is stored.
  for (const char* const* sql = kSchemaStatements; *sql; ++sql)
    if (!db::exec(db, *sql)) return 0;
  return 1;
}

}  // namespace vetrix::setup
