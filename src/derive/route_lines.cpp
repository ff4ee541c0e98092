// Route line rebuild: each route's LINESTRING joined from the lines of its
// sections, in route order, for documents whose routes carry no line of their own.
#include <cstdio>

#include "derive/derive.hpp"
#include "geo/gaia.hpp"
#include "ingest/geometry.hpp"

namespace vetrix::derive {

namespace {
constexpr const char* kUpdateRoute = "UPDATE tpl_percorsi SET geometry = ? WHERE codice_percorso = ?";
constexpr const char* kSectionLines =
    "SELECT b.geometry FROM tpl_percorsi_tratte AS a, tpl_tratte AS b WHERE a.codice_percorso = ? "
    "AND a.id_tratta = b.id_tratta ORDER BY a.sub";
constexpr const char* kRoutes = "SELECT codice_percorso FROM tpl_percorsi";

// X and Y of vertex `v`, whatever the line's dimension model.
void vertex_xy(const gaiaLinestring* line, int v, double* x, double* y) {
  double z = 0.0, m = 0.0;
  switch (line->DimensionModel) {
    case GAIA_XY_Z:
      gaiaGetPointXYZ(line->Coords, v, x, y, &z);
      break;
    case GAIA_XY_M:
      gaiaGetPointXYM(line->Coords, v, x, y, &m);
      break;
    case GAIA_XY_Z_M:
      gaiaGetPointXYZM(line->Coords, v, x, y, &z, &m);
      break;
    default:
      gaiaGetPoint(line->Coords, v, x, y);
      break;
  }
}

// Appends every vertex of the section line in column 0 of the current row, in
// its stored direction, dropping a vertex that repeats the last one kept. A
// value that is not a decodable geometry BLOB, or holds no line, adds nothing.
void append_section_line(gaiaDynamicLine* points, sqlite3_stmt* row) {
  if (sqlite3_column_type(row, 0) != SQLITE_BLOB) return;
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(row, 0));
  int size = sqlite3_column_bytes(row, 0);
  geo::GeomColl geometry(gaiaFromSpatiaLiteBlobWkb(data, size));
  if (!geometry || !geometry->FirstLinestring) return;
  const gaiaLinestring* line = geometry->FirstLinestring;
  for (int v = 0; v < line->Points; ++v) {
    double x = 0.0, y = 0.0;
    vertex_xy(line, v, &x, &y);
    ingest::append_distinct_point(points, x, y);
  }
}

// True when the list holds at least two points, the least a LINESTRING needs.
bool is_line(const gaiaDynamicLine* points) { return points->First && points->First != points->Last; }

// Prepares both statements and rebuilds every route. False when the stage
// must end without committing; statements and route list are released on return.
bool rebuild_all_routes(sqlite3* db) {
  db::Statement update, section_lines;
  if (!update.prepare(db, kUpdateRoute) || !section_lines.prepare(db, kSectionLines)) return false;
  db::Table routes;
  if (!routes.query(db, kRoutes)) return false;
  for (int row = 0; row < routes.rows(); ++row) {
    const char* code = routes.at(row, 0);
    if (code) rebuild_route_geometry(code, db, update, section_lines);
  }
  return true;
}
}  // namespace

void rebuild_route_geometry(const char* code, sqlite3* db, db::Statement& update, db::Statement& section_lines) {
  geo::DynamicLine points = geo::new_dynamic_line();
  section_lines.rebind();
  section_lines.text(1, code);
  int rc;
  while ((rc = section_lines.step()) == SQLITE_ROW) append_section_line(points.get(), section_lines.get());
  if (rc != SQLITE_DONE) {
    db::print_error(db);
    return;
  }
  // No sections, or sections that all collapse to one point: no valid line,
  // so the route keeps its empty geometry.
  if (!is_line(points.get())) return;
  ingest::Blob blob = ingest::encode_line_blob(points.get());
  update.rebind();
  update.blob_owned(1, blob.data, blob.size);
  update.text(2, code);
  if (!db::step_succeeded(update.step())) db::print_error(db);
}

void rebuild_route_geometries(sqlite3* db) {
  std::fputs("\tricostruzione geometrie TPL_PERCORSI ...\n", stdout);
  // One transaction for every route; a failure before the loop leaves it open
  // and uncommitted, to be discarded when the connection closes.
  if (!db::exec(db, "BEGIN")) return;
  if (!rebuild_all_routes(db)) return;
  db::exec(db, "COMMIT");
}

}  // namespace vetrix::derive
