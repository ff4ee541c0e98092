// The SpatiaLite geometry BLOBs of the database and the point lists they are built from.
#include "geo/blobs.hpp"

namespace vetrix::geo {

namespace {
// The BLOB's bytes are allocated apart from the geometry, so they outlive it when the callers'
// GeomColl is freed on return.
Blob encode(gaiaGeomCollPtr geometry) {
  Blob blob;
  gaiaToSpatiaLiteBlobWkb(geometry, &blob.data, &blob.size);
  return blob;
}

// X and Y of vertex `v`, whatever the line's dimension model.
void vertex_xy(const gaiaLinestring* line, int v, double* x, double* y) {
  double z = 0.0, m = 0.0;
  // Coordinates are packed as 2, 3 or 4 doubles per vertex, so the accessor must match the model:
  // vertex 2 starts at index 6 in an XYZ line, but at 4 in an XY one. Z and M are read only to be
  // dropped.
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
}  // namespace

Blob encode_point_blob(double x, double y) {
  geo::GeomColl geometry(gaiaAllocGeomColl());
  geometry->Srid = kSrid;
  gaiaAddPointToGeomColl(geometry.get(), x, y);
  return encode(geometry.get());
}

Blob encode_line_blob(const gaiaDynamicLine* points) {
  // The linestring is allocated with a fixed number of vertices, so the list is walked once to
  // count them and again to copy them.
  int count = 0;
  for (const gaiaPoint* p = points->First; p; p = p->Next) ++count;
  geo::GeomColl geometry(gaiaAllocGeomColl());
  geometry->Srid = kSrid;
  gaiaLinestringPtr line = gaiaAddLinestringToGeomColl(geometry.get(), count);
  int v = 0;
  for (const gaiaPoint* p = points->First; p; p = p->Next, ++v) gaiaSetPoint(line->Coords, v, p->X, p->Y);
  return encode(geometry.get());
}

void append_distinct_point(gaiaDynamicLine* points, double x, double y) {
  const gaiaPoint* last = points->Last;
  // Only the immediate neighbour is compared, so a closed line keeps its final point equal to its
  // first.
  if (last && last->X == x && last->Y == y) return;
  gaiaAppendPointToDynamicLine(points, x, y);
}

void add_offset_point(gaiaDynamicLine* points, double x, double y) {
  const gaiaPoint* last = points->Last;
  if (!last) {
    gaiaAppendPointToDynamicLine(points, x, y);
    return;
  }
  // After (100, 200), the offset (5, -2) gives (105, 198); a zero offset gives the last point
  // again and adds nothing.
  append_distinct_point(points, last->X + x, last->Y + y);
}

std::vector<std::pair<double, double>> line_vertices(const unsigned char* data, int size) {
  std::vector<std::pair<double, double>> vertices;
  if (!data) return vertices;
  geo::GeomColl geometry(gaiaFromSpatiaLiteBlobWkb(data, static_cast<unsigned int>(size)));
  if (!geometry || !geometry->FirstLinestring) return vertices;
  const gaiaLinestring* line = geometry->FirstLinestring;
  // Sized beforehand, so that vertex_xy can write straight into each pair.
  vertices.resize(static_cast<std::size_t>(line->Points));
  for (int v = 0; v < line->Points; ++v) vertex_xy(line, v, &vertices[v].first, &vertices[v].second);
  return vertices;
}

}  // namespace vetrix::geo
