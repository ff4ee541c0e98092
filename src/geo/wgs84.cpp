/*
 * Turns plane coordinates into WGS84 degrees through one PROJ transformation, built in the
 * constructor and reused for each point. A failed setup leaves transform_ null, and degrees and
 * operation_at then answer false or an empty text. operation_at calls degrees first because PROJ
 * tells only which operation it used last, so the two steps must stay together. crs_wkt stands
 * apart and makes a context of its own.
 */
#include "geo/wgs84.hpp"

#include <cmath>

namespace vetrix::geo {

ToWgs84::ToWgs84() : context_(proj_context_create()) {
  if (!context_) return;
  // Quiet: a failure is reported by the caller, in its own words.
  proj_log_level(context_.get(), PJ_LOG_NONE);
  // Normalizing gives a new object, so this one is needed only until the constructor returns.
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
  // PROJ marks a failed point with infinite coordinates; the caller's outputs stay untouched then.
  if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) return false;
  longitude = out.xy.x;
  latitude = out.xy.y;
  return true;
}

std::string crs_wkt(const char* definition) {
  const std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> context(proj_context_create(),
                                                                              &proj_context_destroy);
  if (!context) return {};
  proj_log_level(context.get(), PJ_LOG_NONE);
  const std::unique_ptr<PJ, decltype(&proj_destroy)> crs(proj_create(context.get(), definition), &proj_destroy);
  if (!crs) return {};
  const char* const options[] = {"MULTILINE=NO", nullptr};
  const char* wkt = proj_as_wkt(context.get(), crs.get(), PJ_WKT2_2019, options);
  // The text belongs to crs, so it is copied before crs is destroyed.
  return wkt ? wkt : std::string();
}

std::string ToWgs84::operation_at(double x, double y) const {
  double latitude = 0;
  double longitude = 0;
  if (!degrees(x, y, latitude, longitude)) return {};
  const std::unique_ptr<PJ, TransformDeleter> used(proj_trans_get_last_used_operation(transform_.get()));
  if (!used) return {};
  const char* const options[] = {"MULTILINE=NO", nullptr};
  const char* text = proj_as_proj_string(context_.get(), used.get(), PJ_PROJ_5, options);
  return text ? text : std::string();
}

}  // namespace vetrix::geo
