// Derived data, computed from the loaded rows after the document was read.
// Both stages print their own failures and never stop the run.
#pragma once

#include <sqlite3.h>

#include "db/db.hpp"

namespace vetrix::derive {

// Joins each route's section lines into its line (level-2 documents).
void rebuild_route_geometries(sqlite3* db);

// Writes every trip's service dates into tpl_giorni.
void expand_service_days(sqlite3* db);

// The per-item steps of the two stages, with the statements their stage prepared.

// Runs `day_query` for `trip` and `write` (insert or delete) for every date it
// returns. A failed step prints its message and ends this call only.
void apply_period_days(int trip, sqlite3* db, db::Statement& write, db::Statement& day_query);

// Joins the section lines of route `code` (read with `section_lines`) and
// stores the line with `update`. A route whose joined line has fewer than two
// vertices is left as it is.
void rebuild_route_geometry(const char* code, sqlite3* db, db::Statement& update, db::Statement& section_lines);

}  // namespace vetrix::derive
