// Derived data, computed from the loaded rows after the document was read.
// Both stages print their own failures and never stop the run; each returns
// true only when it wrote everything it had to.
#pragma once

#include <sqlite3.h>

namespace vetrix::derive {

// Joins each route's section lines into its line (level-2 documents).
bool rebuild_route_geometries(sqlite3* db);

// Writes every trip's service dates into tpl_giorni.
bool expand_service_days(sqlite3* db);

}  // namespace vetrix::derive
