// Owning wrappers over SpatiaLite's C geometry and shapefile objects, so that
// every path releases what it allocated.
#pragma once

#include <sqlite3.h>
#include <spatialite/gaiageo.h>

#include <memory>

namespace vetrix::geo {

struct GeomCollDeleter {
  void operator()(gaiaGeomCollPtr g) const { gaiaFreeGeomColl(g); }
};
struct DynamicLineDeleter {
  void operator()(gaiaDynamicLinePtr l) const { gaiaFreeDynamicLine(l); }
};
struct ShapefileDeleter {
  void operator()(gaiaShapefilePtr s) const { gaiaFreeShapefile(s); }
};
struct DbfListDeleter {
  void operator()(gaiaDbfListPtr l) const { gaiaFreeDbfList(l); }
};

using GeomColl = std::unique_ptr<gaiaGeomColl, GeomCollDeleter>;
using DynamicLine = std::unique_ptr<gaiaDynamicLine, DynamicLineDeleter>;
using Shapefile = std::unique_ptr<gaiaShapefile, ShapefileDeleter>;
using DbfList = std::unique_ptr<gaiaDbfList, DbfListDeleter>;

inline DynamicLine new_dynamic_line() { return DynamicLine(gaiaAllocDynamicLine()); }

}  // namespace vetrix::geo
