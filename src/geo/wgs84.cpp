#include "geo/wgs84.hpp"

#include <cmath>

namespace vetrix::geo {

ToWgs84::ToWgs84() : context_(proj_context_create()) {
  if (!context_) return;
  // Quiet: a failure is reported by the caller, in its own words.
  proj_log_level(context_.get(), PJ_LOG_NONE);
  std::unique_ptr<PJ, TransformDeleter> operations(
      proj_create_crs_to_crs(context_.get(), "EPSG:3003", "EPSG:4326", nullptr));
  if (!operations) return;
  // EPSG:4326 is latitude first; longitude/latitude order is what SpatiaLite
  // stores and what X() and Y() of the transformed point give.
  transform_.reset(proj_normalize_for_visualization(context_.get(), operations.get()));
}

bool ToWgs84::degrees(double x, double y, double& latitude, double& longitude) const {
  if (!transform_) return false;
  const PJ_COORD out = proj_trans(transform_.get(), PJ_FWD, proj_coord(x, y, 0, 0));
  if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) return false;
  longitude = out.xy.x;
  latitude = out.xy.y;
  return true;
}

}  // namespace vetrix::geo
