// Builders of the SpatiaLite geometry BLOBs stored in the database (XY, SRID
// 3003), and the accumulation of offset-encoded points into a point list.
#pragma once

#include <utility>
#include <vector>

#include "geo/gaia.hpp"

namespace vetrix::geo {

constexpr int kSrid = 3003;

// A malloc'ed SpatiaLite geometry BLOB; the statement it is bound to frees it.
struct Blob {
  unsigned char* data = nullptr;
  int size = 0;
};

// Encodes the point (x, y) as a POINT BLOB.
Blob encode_point_blob(double x, double y);

// Encodes the points of the list, in order, as one LINESTRING BLOB. The list
// is read, not consumed; no minimum number of points is enforced.
Blob encode_line_blob(const gaiaDynamicLine* points);

// Adds a point read from a Pt element: the first point of the list is
// absolute, each later one an offset from the last point; a point equal to
// the last one is dropped.
void add_offset_point(gaiaDynamicLine* points, double x, double y);

// Appends (x, y) unless it equals the last point of the list exactly.
void append_distinct_point(gaiaDynamicLine* points, double x, double y);

// The vertices (x, y) of the first LINESTRING in a SpatiaLite geometry BLOB,
// whatever its dimension model; empty when the bytes are not a geometry or
// hold no line.
std::vector<std::pair<double, double>> line_vertices(const unsigned char* data, int size);

}  // namespace vetrix::geo
