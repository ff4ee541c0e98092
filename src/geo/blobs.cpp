// The SpatiaLite geometry BLOBs of the database and the point lists they are built from.
#include "geo/blobs.hpp"

namespace vetrix::geo {

namespace {
Blob encode(gaiaGeomCollPtr geometry) {
  Blob blob;
  gaiaToSpatiaLiteBlobWkb(geometry, &blob.data, &blob.size);
  return blob;
}
}  // namespace

Blob encode_point_blob(double x, double y) {
  geo::GeomColl geometry(gaiaAllocGeomColl());
  geometry->Srid = kSrid;
  gaiaAddPointToGeomColl(geometry.get(), x, y);
  return encode(geometry.get());
}

Blob encode_line_blob(const gaiaDynamicLine* points) {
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
  if (last && last->X == x && last->Y == y) return;
  gaiaAppendPointToDynamicLine(points, x, y);
}

void add_offset_point(gaiaDynamicLine* points, double x, double y) {
  const gaiaPoint* last = points->Last;
  if (!last) {
    gaiaAppendPointToDynamicLine(points, x, y);
    return;
  }
  append_distinct_point(points, last->X + x, last->Y + y);
}

}  // namespace vetrix::geo
