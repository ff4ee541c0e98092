// The two shapefiles of the OrxTxt directory, written through SpatiaLite's
// shapefile writer: QV_NODI (stops as points) and QV_ITIN (routes as
// polylines). One routine serves both, each with its own field table.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "export/exporters.hpp"
#include "geo/gaia.hpp"
#include "report/progress.hpp"

namespace vetrix::exporter {

namespace {

// Attribute texts are stored as UTF-8 and written in code page 1252. A
// character the code page lacks is transliterated (or becomes '?'), so that
// the writer does not reject the whole record.
constexpr const char* kSourceCharset = "UTF-8";
constexpr const char* kTargetCharset = "CP1252//TRANSLIT";

// Companions of each shapefile, so that GIS clients place the data and decode
// the names without asking: the coordinate system in ESRI WKT (Monte Mario /
// Italy zone 1, EPSG:3003) and the code page of the DBF texts.
constexpr const char* kProjection =
    "PROJCS[\"Monte_Mario_Italy_1\",GEOGCS[\"GCS_Monte_Mario\",DATUM[\"D_Monte_Mario\","
    "SPHEROID[\"International_1924\",6378388.0,297.0]],PRIMEM[\"Greenwich\",0.0],"
    "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"False_Easting\",1500000.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],"
    "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
constexpr const char* kCodePage = "1252";

// One DBF attribute field.
struct DbfField {
  const char* name;
  unsigned char type;
  unsigned char length;
};

// A shapefile: base name in the directory, progress line, query (company id,
// code, name, geometry), SpatiaLite geometry kind and its three fields (the
// company id, then the code and the name, both texts).
struct ShapefileLayout {
  const char* base_name;
  const char* progress;
  const char* query;
  int shape;
  DbfField fields[3];
};

const ShapefileLayout kStops = {
    "QV_NODI",
    "\tgenerazione QV_NODI.SHP\n",
    "SELECT a.id_azienda, b.codice_fermata, b.denominazione, b.geometry "
    "FROM tpl_comunicazione AS a, tpl_fermate AS b ",
    GAIA_POINT,
    {{"AZIENDA", 'N', 5}, {"COD_FERM", 'C', 10}, {"DENOM", 'C', 40}},
};

const ShapefileLayout kRoutes = {
    "QV_ITIN",
    "\tgenerazione QV_ITIN.SHP\n",
    "SELECT a.id_azienda, b.codice_percorso, b.denominazione, b.geometry "
    "FROM tpl_comunicazione AS a, tpl_percorsi AS b ",
    GAIA_LINESTRING,
    {{"AZIENDA", 'N', 5}, {"COD_PERC", 'C', 20}, {"DESCR", 'C', 120}},
};

// The field list of the layout's attribute table, offsets following lengths.
geo::DbfList make_field_list(const ShapefileLayout& layout) {
  geo::DbfList list(gaiaAllocDbfList());
  int offset = 0;
  for (const DbfField& field : layout.fields) {
    gaiaAddDbfField(list.get(), const_cast<char*>(field.name), field.type, offset, field.length, 0);
    offset += field.length;
  }
  return list;
}

// Sets a character field to column `col` of the row (NULL as empty), cut to
// the field's length without splitting a UTF-8 character.
void set_text_field(gaiaDbfListPtr record, const DbfField& def, const db::Row& row, int col) {
  gaiaDbfFieldPtr field = find_dbf_field(record, def.name);
  if (!field) return;
  const std::string_view text = row.text(col);
  std::string value(text.data(), utf8_cut_length(text.data(), text.size(), def.length));
  gaiaSetStrValue(field, value.data());
}

// Builds the record of one row: a copy of the field list with the row's
// values, and its geometry when column 4 holds a valid SpatiaLite BLOB.
geo::DbfList make_record(gaiaDbfListPtr fields, const ShapefileLayout& layout, const db::Row& row) {
  geo::DbfList record(gaiaCloneDbfEntity(fields));
  if (gaiaDbfFieldPtr company = find_dbf_field(record.get(), layout.fields[0].name))
    gaiaSetIntValue(company, row.integer(0));
  set_text_field(record.get(), layout.fields[1], row, 1);
  set_text_field(record.get(), layout.fields[2], row, 2);
  const db::BlobView blob = row.blob(3);
  if (blob.data) record->Geometry = gaiaFromSpatiaLiteBlobWkb(blob.data, static_cast<unsigned int>(blob.size));
  return record;
}

// Writes a small companion file whole; false after reporting a failure.
bool write_companion(const std::string& path, const char* content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "impossibile aprire '%s'\n", path.c_str());
    return false;
  }
  const std::size_t size = std::strlen(content);
  bool written = std::fwrite(content, 1, size, f) == size;
  if (std::fclose(f) != 0) written = false;
  if (!written) std::fprintf(stderr, "impossibile scrivere '%s'\n", path.c_str());
  return written;
}

// Writes "<dir>/<base>.shp/.shx/.dbf" (and its .prj and .cpg) from the layout's query, streamed row by
// row. A record the writer rejects is reported and left out; the export goes
// on. Returns 1 when the shapefile is complete, 0 after printing why not.
int export_shapefile(sqlite3* db, const char* dir, const ShapefileLayout& layout) {
  geo::DbfList fields = make_field_list(layout);
  const std::string path = std::string(dir) + "/" + layout.base_name;
  geo::Shapefile shp(gaiaAllocShapefile());
  gaiaOpenShpWriteEx(shp.get(), path.c_str(), layout.shape, fields.get(), kSourceCharset, kTargetCharset,
                     GAIA_DBF_COLNAME_UPPERCASE);
  // Once the writer has taken the field list it releases it itself.
  gaiaDbfListPtr field_list = fields.get();
  if (shp->Dbf == field_list) fields.release();
  if (!shp->Valid) {
    std::fprintf(stderr, "Impossibile creare '%s.shp'\n", path.c_str());
    return 0;
  }
  std::fputs(layout.progress, stdout);
  db::Statement query;
  if (!query.prepare(db, layout.query)) return 0;
  const bool read = query.each_row([&](const db::Row& row) {
    report::progress::record();
    geo::DbfList record = make_record(field_list, layout, row);
    if (!gaiaWriteShpEntity(shp.get(), record.get())) std::fputs("shapefile write error\n", stderr);
  });
  // After a failed read the headers stay incomplete: the files are left as they are.
  if (!read) return 0;
  query.finalize();
  gaiaFlushShpHeaders(shp.get());
  return write_companion(path + ".prj", kProjection) && write_companion(path + ".cpg", kCodePage) ? 1 : 0;
}

}  // namespace

gaiaDbfFieldPtr find_dbf_field(gaiaDbfListPtr record, const char* name) {
  for (gaiaDbfFieldPtr field = record->First; field; field = field->Next)
    if (strcasecmp(field->Name, name) == 0) return field;
  return nullptr;
}

int export_stops_shapefile(sqlite3* db, const char* dir) { return export_shapefile(db, dir, kStops); }

int export_routes_shapefile(sqlite3* db, const char* dir) { return export_shapefile(db, dir, kRoutes); }

}  // namespace vetrix::exporter
