// Plane coordinates of the database (EPSG:3003, Monte Mario / Italy zone 1)
// to WGS84 degrees, with PROJ's own EPSG operations: PROJ picks, point by
// point, the datum shift whose area of use holds the point, exactly as
// SpatiaLite's Transform(geometry, 4326) does, without a query per call.
#pragma once

#include <proj.h>

#include <memory>

namespace vetrix::geo {

class ToWgs84 {
 public:
  // Sets up the transformation; ready() tells whether PROJ could.
  ToWgs84();
  bool ready() const { return static_cast<bool>(transform_); }
  // Latitude and longitude of (x, y); false when PROJ cannot place the point.
  bool degrees(double x, double y, double& latitude, double& longitude) const;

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
