// The map-layer form, through GDAL's C API: a GeoPackage whose layers hold
// the rows with a shape in EPSG:3003 (points; lines for segments, gaps,
// sections and routes) and, in a table without geometry, the rest; every
// column an attribute.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>
#include <mutex>

#include "context/messages.hpp"
#include "report/forms.hpp"

namespace vetrix::report {

namespace {

// Turns a sheet into a GeoPackage of three layers and sorts each row into one of them by its
// shape. write_gpkg creates the file, then the layers with one field per column, typed by type_of
// from the cells, then adds the rows inside one transaction, commits and closes. The small
// deleters release the GDAL handles on each way out, and QuietErrors lives for the whole call
// because the failure texts are read from it.
struct DatasetCloser {
  void operator()(void* d) const { GDALClose(d); }
};
struct SrsReleaser {
  void operator()(void* s) const { OSRRelease(s); }
};
struct FeatureDestroyer {
  void operator()(void* f) const { OGR_F_Destroy(f); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;
using Srs = std::unique_ptr<void, SrsReleaser>;
using Feature = std::unique_ptr<void, FeatureDestroyer>;

// GDAL's errors are kept for the caller instead of being printed.
class QuietErrors {
 public:
  // GDAL's last error outlives the call that raised it, so it is reset here; otherwise last()
  // could report a failure from before this object existed.
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  std::string last() const {
    const char* m = CPLGetLastErrorMsg();
    return m && *m ? m : diag::text_of(diag::Id::reason_gdal_failed);
  }
};

// A column is numeric when every value it holds is a number; whole when
// none has decimals.
OGRFieldType type_of(const Sheet& sheet, std::size_t c) {
  // Empty cells have no say, and one text cell makes the whole column text. The decimal point is
  // sought in the shown text: "12" and "3" give a 64-bit integer, "12" and "3.5" a real, and a
  // column without values a string.
  bool any = false, whole = true;
  for (const auto& row : sheet.rows) {
    if (c >= row.size() || row[c].text.empty()) continue;
    if (!row[c].is_number) return OFTString;
    any = true;
    if (row[c].text.find('.') != std::string::npos) whole = false;
  }
  if (!any) return OFTString;
  return whole ? OFTInteger64 : OFTReal;
}

}  // namespace

std::string points_layer(const Sheet& sheet) { return sheet.name + "_punti"; }
std::string lines_layer(const Sheet& sheet) { return sheet.name + "_linee"; }

bool write_gpkg(const std::string& path, const Sheet& sheet, std::string& error) {
  static std::once_flag registered;
  std::call_once(registered, [] { GDALAllRegister(); });
  // Declared before the dataset, so that on an early return the dataset is closed while the quiet
  // handler is still in place.
  QuietErrors quiet;
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  if (!driver) {
    error = diag::text_of(diag::Id::reason_no_gpkg_driver);
    return false;
  }
  // The file is made anew (the reserved empty file would not be a GeoPackage).
  VSIUnlink(path.c_str());
  Dataset ds(GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!ds) {
    error = quiet.last();
    return false;
  }
  Srs srs(OSRNewSpatialReference(nullptr));
  if (OSRImportFromEPSG(srs.get(), 3003) != OGRERR_NONE) {
    error = quiet.last();
    return false;
  }
  // Makes x the easting and y the northing, whatever axis order the EPSG definition states.
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);

  const std::string names[3] = {points_layer(sheet), lines_layer(sheet), sheet.name + "_senza_posizione"};
  const OGRwkbGeometryType types[3] = {wkbPoint, wkbLineString, wkbNone};
  OGRLayerH layers[3] = {};
  for (int k = 0; k < 3; ++k) {
    layers[k] = GDALDatasetCreateLayer(ds.get(), names[k].c_str(), types[k] == wkbNone ? nullptr : srs.get(),
                                       types[k], nullptr);
    if (!layers[k]) {
      error = quiet.last();
      return false;
    }
    // Fields are made in column order, so a column's index is also its field index when the
    // features are filled.
    for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
      OGRFieldDefnH field = OGR_Fld_Create(sheet.columns[c].c_str(), type_of(sheet, c));
      const OGRErr made = OGR_L_CreateField(layers[k], field, TRUE);
      OGR_Fld_Destroy(field);
      if (made != OGRERR_NONE) {
        error = quiet.last();
        return false;
      }
    }
  }
  if (GDALDatasetStartTransaction(ds.get(), FALSE) != OGRERR_NONE) {
    error = quiet.last();
    return false;
  }
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const Shape* shape = r < sheet.shapes.size() ? &sheet.shapes[r] : nullptr;
    const bool placed = shape && !shape->points.empty();
    // Index 0 is points, 1 lines, 2 the table without geometry. A shape flagged as a line but
    // holding one vertex goes to the points, as a line needs two.
    const int k = !placed ? 2 : shape->line && shape->points.size() > 1 ? 1 : 0;
    Feature feature(OGR_F_Create(OGR_L_GetLayerDefn(layers[k])));
    const auto& row = sheet.rows[r];
    for (std::size_t c = 0; c < row.size() && c < sheet.columns.size(); ++c) {
      const Cell& cell = row[c];
      // The field stays unset, so an empty cell becomes a null, not an empty text or a zero.
      if (cell.text.empty()) continue;
      const int i = static_cast<int>(c);
      if (cell.is_number && OGR_Fld_GetType(OGR_F_GetFieldDefnRef(feature.get(), i)) == OFTInteger64)
        OGR_F_SetFieldInteger64(feature.get(), i, static_cast<GIntBig>(cell.number));
      else if (cell.is_number)
        OGR_F_SetFieldDouble(feature.get(), i, cell.number);
      else
        OGR_F_SetFieldString(feature.get(), i, cell.text.c_str());
    }
    if (placed) {
      OGRGeometryH g = OGR_G_CreateGeometry(k == 1 ? wkbLineString : wkbPoint);
      if (k == 1)
        for (const auto& [x, y] : shape->points) OGR_G_AddPoint_2D(g, x, y);
      else
        OGR_G_SetPoint_2D(g, 0, shape->points.front().first, shape->points.front().second);
      OGR_G_AssignSpatialReference(g, srs.get());
      // The feature takes ownership of the geometry, so `g` is not destroyed here.
      OGR_F_SetGeometryDirectly(feature.get(), g);
    }
    if (OGR_L_CreateFeature(layers[k], feature.get()) != OGRERR_NONE) {
      error = quiet.last();
      return false;
    }
  }
  if (GDALDatasetCommitTransaction(ds.get()) != OGRERR_NONE) {
    error = quiet.last();
    return false;
  }
  // Closing writes the file's last pages.
  GDALClose(ds.release());
  // The close itself may fail, and its outcome is read from GDAL's last error.
  if (CPLGetLastErrorType() >= CE_Failure) {
    error = quiet.last();
    return false;
  }
  return true;
}

}  // namespace vetrix::report
