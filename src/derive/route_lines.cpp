// Route line rebuild. Not built yet.
#include "derive/derive.hpp"

namespace vetrix::derive {

void rebuild_route_geometries(sqlite3*) {}

}  // namespace vetrix::derive
