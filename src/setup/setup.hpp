// Database setup stages: spatial metadata, foreign keys, the transport schema
// and the built-in reference data. Each returns true on success and false on
// failure, after saying its own messages.
#pragma once

#include "context/context.hpp"

#include "data/reference.hpp"

namespace vetrix::setup {

// The seven set-up stages below in their order (metadata, foreign keys,
// reference systems, schema, the three registries); the first failure ends
// the chain.
[[nodiscard]] bool set_up_database(RunContext& ctx);

// Creates SpatiaLite's metadata tables, leaving spatial_ref_sys empty.
[[nodiscard]] bool init_spatial_metadata(RunContext& ctx);

// Switches on foreign-key enforcement for the connection.
[[nodiscard]] bool enable_foreign_keys(RunContext& ctx);

// Creates the 18 tables, their indexes, geometry columns and views in one transaction.
[[nodiscard]] bool create_schema(RunContext& ctx);

// Fills spatial_ref_sys from the built-in EPSG dataset (or `entries`, for tests).
// Row i takes its srtext from entry i of `texts` when that entry has the same
// srid, otherwise "Undefined"; a null `texts` leaves every row "Undefined".
[[nodiscard]] bool seed_spatial_ref_sys(RunContext& ctx, const data::SpatialRefSys* entries = data::kSpatialRefSys,
                         const data::SpatialRefText* texts = data::kSpatialRefText);

// Fills SpatiaLite's layer statistics (row count and extent of each geometry
// column), which GIS clients read when they open a layer: without them QGIS
// computes and stores them itself, so that it changes the file it opens and
// cannot open a read-only one. Prints the database's message on failure.
[[nodiscard]] bool update_layer_statistics(RunContext& ctx);

// Fill the three registries from the built-in datasets (or the given ones).
[[nodiscard]] bool seed_companies(RunContext& ctx, const data::Company* entries = data::kCompanies);
[[nodiscard]] bool seed_public_bodies(RunContext& ctx, const data::PublicBody* entries = data::kPublicBodies);
[[nodiscard]] bool seed_lots(RunContext& ctx, const data::Lot* entries = data::kLots);

}  // namespace vetrix::setup
