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
// The row count and extent of every geometry column, as SpatiaLite's
// UpdateLayerStatistics() stores them, in one statement: SpatiaLite's own
// function swallows the reason of a failure (or prints it itself), so that a
// full disk would be told twice or not at all.
#define VETRIX_LAYER_STATISTICS(table)                                                                    \
  "SELECT '" table "', 'geometry', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), count(*), min(MbrMinX(geometry)), " \
  "min(MbrMinY(geometry)), max(MbrMaxX(geometry)), max(MbrMaxY(geometry)) FROM " table
constexpr const char* kLayerStatistics =
    "INSERT OR REPLACE INTO geometry_columns_statistics (f_table_name, f_geometry_column, last_verified, "
    "row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y) " VETRIX_LAYER_STATISTICS("tpl_fermate")
    " UNION ALL " VETRIX_LAYER_STATISTICS("tpl_rivendite") " UNION ALL " VETRIX_LAYER_STATISTICS("tpl_tratte")
    " UNION ALL " VETRIX_LAYER_STATISTICS("tpl_percorsi");
#undef VETRIX_LAYER_STATISTICS
}  // namespace

int update_layer_statistics(sqlite3* db) { return db::exec(db, kLayerStatistics) ? 1 : 0; }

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
