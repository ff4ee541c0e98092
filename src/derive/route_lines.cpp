// Route line rebuild: each route's LINESTRING joined from the lines of its
// sections, in route order, for documents whose routes carry no line of their own.
#include <cstdio>

#include "derive/derive.hpp"
#include "derive/stage.hpp"
#include "geo/blobs.hpp"
#include "geo/gaia.hpp"
#include "context/progress.hpp"

namespace vetrix::derive {

namespace {
constexpr const char* kUpdateRoute = "UPDATE tpl_percorsi SET geometry = ? WHERE codice_percorso = ?";
constexpr const char* kSectionLines =
    "SELECT b.geometry FROM tpl_percorsi_tratte AS a, tpl_tratte AS b WHERE a.codice_percorso = ? "
    "AND a.id_tratta = b.id_tratta ORDER BY a.sub";
constexpr const char* kRoutes = "SELECT codice_percorso FROM tpl_percorsi";

// Appends every vertex of the section line in column 0 of the row, in its
// stored direction, dropping a vertex that repeats the last one kept. A value
// that is not a decodable geometry BLOB, or holds no line, adds nothing.
void append_section_line(gaiaDynamicLine* points, const db::Row& row) {
  const db::BlobView blob = row.blob(0);
  for (const auto& [x, y] : geo::line_vertices(blob.data, blob.size)) geo::append_distinct_point(points, x, y);
}

// True when the list holds at least two points, the least a LINESTRING needs.
bool is_line(const gaiaDynamicLine* points) { return points->First && points->First != points->Last; }

// Joins the section lines of route `code` (read with `section_lines`) and
// stores the line with `update`. A route whose joined line has fewer than two
// vertices is left as it is. A failed read or write prints its message and
// ends this route, which is then `incomplete`.
Outcome rebuild_route_geometry(const char* code, db::Statement& update, db::Statement& section_lines) {
  geo::DynamicLine points = geo::new_dynamic_line();
  section_lines.rebind();
  section_lines.text(1, code);
  if (!section_lines.each_row([&](const db::Row& row) { append_section_line(points.get(), row); }))
    return Outcome::incomplete;
  // No sections, or sections that all collapse to one point: no valid line,
  // so the route keeps its empty geometry.
  if (!is_line(points.get())) return Outcome::done;
  geo::Blob blob = geo::encode_line_blob(points.get());
  update.rebind();
  update.blob_owned(1, blob.data, blob.size);
  update.text(2, code);
  return update.execute() ? Outcome::done : Outcome::incomplete;
}

// Prepares both statements and rebuilds every route. A route that cannot be
// rebuilt is reported and the others go on, unless the engine itself failed:
// then nothing more is written.
Outcome rebuild_all_routes(RunContext& ctx) {
  const db::Connection& db = ctx.connection;
  db::Statement update, section_lines;
  if (!db.prepare(update, kUpdateRoute) || !db.prepare(section_lines, kSectionLines)) return Outcome::failed;
  db::ResultTable routes;
  if (!routes.query(db, kRoutes)) return Outcome::failed;
  Outcome outcome = Outcome::done;
  for (int row = 0; row < routes.rows(); ++row) {
    ctx.progress.routes.step(row, routes.rows());
    const char* code = routes.at(row, 0);
    if (!code || rebuild_route_geometry(code, update, section_lines) == Outcome::done) continue;
    if (db::writing_must_stop(db, db::Transaction::open)) return Outcome::failed;
    outcome = Outcome::incomplete;
  }
  return outcome;
}
}  // namespace

bool rebuild_route_geometries(RunContext& ctx) {
  return run_in_transaction(ctx, diag::Line::rebuilding_route_lines, rebuild_all_routes);
}

}  // namespace vetrix::derive
