// Plane coordinates of the database (EPSG:3003, Monte Mario / Italy zone 1)
// to WGS84 degrees, with PROJ's own EPSG operations: PROJ picks, point by
// point, the datum shift whose area of use holds the point, exactly as
// SpatiaLite's Transform(geometry, 4326) does, without a query per call.
#pragma once

#include <proj.h>

#include <memory>
#include <string>

namespace vetrix::geo {

// The WKT (2019) of a coordinate system PROJ knows ("EPSG:3003"), as PROJ
// and the GIS clients built on it write it; empty when PROJ does not know it.
std::string crs_wkt(const char* definition);

// A box of WGS84 degrees, edges included.
struct DegreeBox {
  double min_latitude, max_latitude, min_longitude, max_longitude;
  constexpr bool holds(double latitude, double longitude) const {
    return latitude >= min_latitude && latitude <= max_latitude && longitude >= min_longitude &&
           longitude <= max_longitude;
  }
};

// A generous box around Italy, islands included: a stop outside it has bad
// or missing coordinates in the document.
constexpr DegreeBox kItaly{35.0, 48.0, 6.0, 19.0};

class ToWgs84 {
 public:
  // Sets up the transformation; ready() tells whether PROJ could.
  ToWgs84();
  bool ready() const { return static_cast<bool>(transform_); }
  // Latitude and longitude of (x, y); false when PROJ cannot place the point.
  bool degrees(double x, double y, double& latitude, double& longitude) const;
  // The PROJ pipeline (one line, longitude first) of the datum shift PROJ
  // applies at (x, y), so that another PROJ client can be told to use the
  // same one; empty when PROJ cannot place the point.
  std::string operation_at(double x, double y) const;

 private:
  struct ContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
  };
  struct TransformDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
  };
  std::unique_ptr<PJ_CONTEXT, ContextDeleter> context_;
  std::unique_ptr<PJ, TransformDeleter> transform_;
};

}  // namespace vetrix::geo
