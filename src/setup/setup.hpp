// Database setup stages: spatial metadata, foreign keys, the transport schema
// and the built-in reference data. Each returns 1 on success and 0 on failure,
// after printing its own messages.
#pragma once

#include <sqlite3.h>

#include "data/reference.hpp"

namespace vetrix::setup {

// Creates SpatiaLite's metadata tables, leaving spatial_ref_sys empty.
int init_spatial_metadata(sqlite3* db);

// Switches on foreign-key enforcement for the connection.
int enable_foreign_keys(sqlite3* db);

// Creates the 18 tables, their indexes, geometry columns and views in one transaction.
int create_schema(sqlite3* db);

// Fills spatial_ref_sys from the built-in EPSG dataset (or `entries`, for tests).
// Row i takes its srtext from entry i of `texts` when that entry has the same
// srid, otherwise "Undefined"; a null `texts` leaves every row "Undefined".
int seed_spatial_ref_sys(sqlite3* db, const data::SpatialRefSys* entries = data::kSpatialRefSys,
                         const data::SpatialRefText* texts = data::kSpatialRefText);

// Fills SpatiaLite's layer statistics (row count and extent of each geometry
// column), which GIS clients read when they open a layer: without them QGIS
// computes and stores them itself, so that it changes the file it opens and
// cannot open a read-only one. Prints the database's message on failure.
int update_layer_statistics(sqlite3* db);

// Fill the three registries from the built-in datasets (or the given ones).
int seed_companies(sqlite3* db, const data::Company* entries = data::kCompanies);
int seed_public_bodies(sqlite3* db, const data::PublicBody* entries = data::kPublicBodies);
int seed_lots(sqlite3* db, const data::Lot* entries = data::kLots);

}  // namespace vetrix::setup
