// The two shapefiles of the OrxTxt directory: one descriptor per shapefile
// (base name, query, geometry kind, attribute fields), and the routine that
// writes any of them. SpatiaLite's shapefile writer lays out the shapes and
// the attribute records; shapelib then writes the final .dbf from those
// records, with its numeric fields right-aligned and blank-padded as dBase
// readers expect and the run's date in its header. All five files (.shp,
// .shx, .dbf, .prj, .cpg) are written under temporary names and renamed
// into place only when every one of them is whole.
#include <shapefil.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "context/diagnostics.hpp"
#include "export/orxtxt/exporters.hpp"
#include "export/orxtxt/fields.hpp"
#include "files/output_file.hpp"
#include "geo/gaia.hpp"
#include "context/progress.hpp"

namespace vetrix::exporter {

namespace {

const ShapefileLayout kShapefiles[] = {
    // The stops as points.
    {"QV_NODI",
     "SELECT a.id_azienda, b.codice_fermata, b.denominazione, b.geometry "
     "FROM tpl_comunicazione AS a, tpl_fermate AS b ",
     GAIA_POINT,
     {{"AZIENDA", 'N', 5}, {"COD_FERM", 'C', 10}, {"DENOM", 'C', 40}}},
    // The routes as polylines.
    {"QV_ITIN",
     "SELECT a.id_azienda, b.codice_percorso, b.denominazione, b.geometry "
     "FROM tpl_comunicazione AS a, tpl_percorsi AS b ",
     GAIA_LINESTRING,
     {{"AZIENDA", 'N', 5}, {"COD_PERC", 'C', 20}, {"DESCR", 'C', 120}}},
};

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
// The same code page in the .dbf header's language-driver byte, for readers
// that find no .cpg beside the file: 0x03, Windows ANSI code page 1252. (GDAL
// reads the other common mark, 0x57 "ANSI", as ISO-8859-1, which has no en
// dash, euro sign or typographic quotes.)
constexpr const char* kLanguageDriver = "LDID/3";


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

// The first field of `record` whose name equals `name` ignoring letter case,
// or null.
gaiaDbfFieldPtr find_dbf_field(gaiaDbfListPtr record, const char* name) {
  for (gaiaDbfFieldPtr field = record->First; field; field = field->Next)
    if (strcasecmp(field->Name, name) == 0) return field;
  return nullptr;
}

// Sets a character field to column `col` of the row (NULL as empty): the
// whole characters whose code page 1252 form fits the field's length.
void set_text_field(gaiaDbfListPtr record, const DbfField& def, const db::Row& row, int col, EncodedWidth& width) {
  gaiaDbfFieldPtr field = find_dbf_field(record, def.name);
  if (!field) return;
  const std::string_view text = row.text(col);
  std::string value(text.data(), width.cut_length(text.data(), text.size(), def.length));
  gaiaSetStrValue(field, value.data());
}

// Builds the record of one row: a copy of the field list with the row's
// values, and its geometry when column 4 holds a valid SpatiaLite BLOB.
geo::DbfList make_record(gaiaDbfListPtr fields, const ShapefileLayout& layout, const db::Row& row,
                         EncodedWidth& width) {
  geo::DbfList record(gaiaCloneDbfEntity(fields));
  if (gaiaDbfFieldPtr company = find_dbf_field(record.get(), layout.fields[0].name))
    gaiaSetIntValue(company, row.integer(0));
  set_text_field(record.get(), layout.fields[1], row, 1, width);
  set_text_field(record.get(), layout.fields[2], row, 2, width);
  const db::BlobView blob = row.blob(3);
  if (blob.data) record->Geometry = gaiaFromSpatiaLiteBlobWkb(blob.data, static_cast<unsigned int>(blob.size));
  return record;
}

// shapelib's file access, with every write, seek, flush and close checked
// (a failure sets `failed`), the file synced before it is closed, and
// shapelib's own messages silenced: the exporter reports the failure once.
struct CheckedIo {
  static inline bool failed = false;

  static std::FILE* file(SAFile f) { return reinterpret_cast<std::FILE*>(f); }
  static SAFile open(const char* name, const char* access) {
    return reinterpret_cast<SAFile>(std::fopen(name, access));
  }
  static SAOffset read(void* p, SAOffset size, SAOffset count, SAFile f) { return std::fread(p, size, count, file(f)); }
  static SAOffset write(void* p, SAOffset size, SAOffset count, SAFile f) {
    const SAOffset n = std::fwrite(p, size, count, file(f));
    if (n != count) failed = true;
    return n;
  }
  static SAOffset seek(SAFile f, SAOffset offset, int whence) {
    const int rc = std::fseek(file(f), static_cast<long>(offset), whence);
    if (rc != 0) failed = true;
    return static_cast<SAOffset>(rc);
  }
  static SAOffset tell(SAFile f) { return static_cast<SAOffset>(std::ftell(file(f))); }
  static int flush(SAFile f) {
    const int rc = std::fflush(file(f));
    if (rc != 0) failed = true;
    return rc;
  }
  static int close(SAFile f) {
    std::FILE* stream = file(f);
    if (!files::close_synced(stream)) failed = true;
    return failed ? EOF : 0;
  }
  static int remove(const char* name) { return std::remove(name); }
  static void error(const char*) {}

  static SAHooks hooks() {
    SAHooks h;
    SASetupDefaultHooks(&h);
    h.FOpen = open;
    h.FRead = read;
    h.FWrite = write;
    h.FSeek = seek;
    h.FTell = tell;
    h.FFlush = flush;
    h.FClose = close;
    h.Remove = remove;
    h.Error = error;
    return h;
  }
};

struct DbfHandleCloser {
  void operator()(DBFHandle h) const { DBFClose(h); }
};
using DbfHandle = std::unique_ptr<DBFInfo, DbfHandleCloser>;

// Writes the attribute table `to` with the records of `from` (as SpatiaLite
// wrote them: texts already in code page 1252, blank-padded), the numeric
// fields written again right-aligned and blank-padded, and today's date as
// the last update. False when anything could not be read or written.
bool write_final_dbf(const std::string& from, const std::string& to, const ShapefileLayout& layout) {
  SAHooks hooks = CheckedIo::hooks();
  CheckedIo::failed = false;
  DbfHandle in(DBFOpenLL(from.c_str(), "rb", &hooks));
  if (!in) return false;
  {
    DbfHandle out(DBFCreateLL(to.c_str(), kLanguageDriver, &hooks));
    if (!out) return false;
    for (const DbfField& field : layout.fields)
      if (DBFAddField(out.get(), field.name, field.type == 'N' ? FTInteger : FTString, field.length, 0) < 0)
        return false;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    DBFSetLastModifiedDate(out.get(), today.tm_year, today.tm_mon + 1, today.tm_mday);
    const int records = DBFGetRecordCount(in.get());
    for (int i = 0; i < records; ++i) {
      const char* tuple = DBFReadTuple(in.get(), i);
      if (!tuple || !DBFWriteTuple(out.get(), i, const_cast<char*>(tuple))) return false;
      // A number wider than its field is cut to it by shapelib, which is no
      // write failure (those show in CheckedIo::failed).
      for (int f = 0; f < static_cast<int>(std::size(layout.fields)); ++f)
        if (layout.fields[f].type == 'N')
          DBFWriteIntegerAttribute(out.get(), i, f, DBFReadIntegerAttribute(in.get(), i, f));
    }
  }  // closing `out` writes the header and syncs the file
  return !CheckedIo::failed;
}

// Writes a small companion file whole, to be renamed with the shapefile;
// false after reporting a failure.
bool write_companion(diag::Channel& diag, const std::string& path, const char* content, files::PendingFiles& pending) {
  files::OutputFile out;
  if (!out.open(path)) {
    diag.say<diag::Id::cannot_open>(files::shown(path).c_str());
    return false;
  }
  if (!out.write(content) || !out.finish(pending)) {
    diag.say<diag::Id::cannot_write>(files::shown(path).c_str());
    return false;
  }
  return true;
}

// SpatiaLite's three files of one shapefile, in the writer's order: the
// extension and the writer's open file. Its .shp and .shx are final; its
// .dbf is the source of the final one.
struct WriterFile {
  const char* extension;
  std::FILE* gaiaShapefile::*stream;
  bool final;
};
constexpr WriterFile kWriterFiles[] = {{".shx", &gaiaShapefile::flShx, true},
                                       {".shp", &gaiaShapefile::flShp, true},
                                       {".dbf", &gaiaShapefile::flDbf, false}};

// The longest path SpatiaLite's writer takes with room for its extensions.
constexpr std::size_t kWriterPathRoom = 1000;

// A descriptor closed at scope exit.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

List<ShapefileLayout> shapefiles() { return {kShapefiles, std::size(kShapefiles)}; }

bool export_shapefile(RunContext& ctx, const char* dir, const char* base_name) {
  for (const ShapefileLayout& shapefile : shapefiles())
    if (std::strcmp(shapefile.base_name, base_name) == 0) return export_shapefile(ctx, dir, shapefile);
  return false;
}

// Streams the query row by row into the writer; a record the writer rejects
// is reported and left out, and the export goes on. After a failed read the
// temporary files are removed and the earlier shapefile, if any, stays.
bool export_shapefile(RunContext& ctx, const char* dir, const ShapefileLayout& layout) {
  const std::string path = std::string(dir) + "/" + layout.base_name;
  files::PendingFiles pending;
  // A directory in the way of a final name cannot be replaced.
  bool blocked = false;
  for (const WriterFile& f : kWriterFiles) blocked = blocked || files::is_directory(path + f.extension);
  // The writer's files share a reserved temporary base name.
  const std::string temp = blocked ? "" : pending.reserve(path);
  geo::DbfList fields = make_field_list(layout);
  geo::Shapefile shp(gaiaAllocShapefile());
  if (!temp.empty()) {
    for (const WriterFile& f : kWriterFiles) {
      if (f.final)
        pending.add(temp + f.extension, path + f.extension);
      else
        pending.add_scratch(temp + f.extension);
    }
    // SpatiaLite forms the files' names in a buffer of 1,024 bytes: a longer
    // path is given through the directory's descriptor, which names the same
    // files in a few bytes.
    FileDescriptor directory;
    std::string writer_path = temp;
    if (temp.size() > kWriterPathRoom) {
      directory.fd = ::open(files::directory_of(temp).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory.fd >= 0)
        writer_path = "/proc/self/fd/" + std::to_string(directory.fd) + temp.substr(temp.rfind('/'));
    }
    gaiaOpenShpWriteEx(shp.get(), writer_path.c_str(), layout.shape, fields.get(), kSourceCharset, kTargetCharset,
                       GAIA_DBF_COLNAME_UPPERCASE);
  }
  // Once the writer has taken the field list it releases it itself.
  gaiaDbfListPtr field_list = fields.get();
  if (shp->Dbf == field_list) fields.release();
  if (temp.empty() || !shp->Valid) {
    ctx.diag.say<diag::Id::cannot_create_shapefile>(files::shown(path).c_str());
    return false;
  }
  diag::print<diag::Line::writing_shapefile>(layout.base_name);
  db::Statement query;
  if (!ctx.connection.prepare(query, layout.query)) return false;
  EncodedWidth width(kTargetCharset);
  const bool read = query.each_row([&](const db::Row& row) {
    if (ctx.records) ctx.records->record();
    geo::DbfList record = make_record(field_list, layout, row, width);
    if (!gaiaWriteShpEntity(shp.get(), record.get())) ctx.diag.say<diag::Id::shapefile_record_refused>();
  });
  if (!read) return false;
  query.finalize();
  gaiaFlushShpHeaders(shp.get());
  // The writer leaves its files open and unchecked: each is flushed, synced
  // and closed here, and the writer released without them.
  for (const WriterFile& f : kWriterFiles)
    if (!files::close_synced(shp.get()->*f.stream)) {
      ctx.diag.say<diag::Id::cannot_write>(files::shown(path + f.extension).c_str());
      return false;
    }
  shp.reset();
  // The final .dbf is written beside SpatiaLite's, from its records.
  const std::string final_dbf = temp + "-attributes.dbf";
  pending.add(final_dbf, path + ".dbf");
  if (!write_final_dbf(temp + ".dbf", final_dbf, layout)) {
    ctx.diag.say<diag::Id::cannot_write>(files::shown(path + ".dbf").c_str());
    return false;
  }
  if (!write_companion(ctx.diag, path + ".prj", kProjection, pending) ||
      !write_companion(ctx.diag, path + ".cpg", kCodePage, pending))
    return false;
  std::string failed;
  if (!pending.commit(failed)) {
    ctx.diag.say<diag::Id::cannot_write>(files::shown(failed).c_str());
    return false;
  }
  return true;
}

}  // namespace vetrix::exporter
