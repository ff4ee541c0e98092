// The QV_NODI and QV_ITIN shapefiles, read back byte by byte from the .shp,
// .shx and .dbf files, and once through GDAL as a real client.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "export/orxtxt/export.hpp"
#include "export/orxtxt/exporters.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

std::uint32_t le32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint32_t be32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at + 3])) | std::uint32_t(std::uint8_t(b[at + 2])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 1])) << 16 | std::uint32_t(std::uint8_t(b[at])) << 24;
}
double le_double(const std::string& b, std::size_t at) {
  double d;
  std::memcpy(&d, b.data() + at, sizeof d);  // the test runs on a little-endian host
  return d;
}

struct DbfField {
  std::string name;
  char type;
  int length;
  int decimals;
  bool operator==(const DbfField& o) const {
    return name == o.name && type == o.type && length == o.length && decimals == o.decimals;
  }
};
std::ostream& operator<<(std::ostream& os, const DbfField& f) {
  return os << f.name << ' ' << f.type << ' ' << f.length << ' ' << f.decimals;
}

// A dBASE file: its field descriptors and each record's field bytes.
struct Dbf {
  std::vector<DbfField> fields;
  std::vector<std::vector<std::string>> records;
};

Dbf read_dbf(const std::string& path) {
  const std::string b = read_file(path);
  Dbf dbf;
  if (b.size() < 32) {
    ADD_FAILURE() << "short DBF " << path;
    return dbf;
  }
  const std::uint32_t count = le32(b, 4);
  const std::size_t header = std::uint8_t(b[8]) | std::uint8_t(b[9]) << 8;
  const std::size_t record = std::uint8_t(b[10]) | std::uint8_t(b[11]) << 8;
  for (std::size_t at = 32; at + 32 <= header && b[at] != '\x0d'; at += 32)
    dbf.fields.push_back({std::string(b.c_str() + at), b[at + 11], std::uint8_t(b[at + 16]), std::uint8_t(b[at + 17])});
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = header + i * record;
    if (at + record > b.size()) {
      ADD_FAILURE() << "DBF shorter than its record count";
      break;
    }
    EXPECT_EQ(b[at], ' ') << "record " << i << " marked deleted";
    std::vector<std::string> values;
    std::size_t offset = at + 1;
    for (const DbfField& f : dbf.fields) {
      values.push_back(b.substr(offset, f.length));
      offset += f.length;
    }
    dbf.records.push_back(values);
  }
  return dbf;
}

// A shape: its type code (0 Null, 1 Point, 3 PolyLine) and its points.
struct Shape {
  int type = -1;
  std::vector<std::pair<double, double>> points;
};

struct Shp {
  int type = -1;
  std::vector<Shape> shapes;
};

Shp read_shp(const std::string& path) {
  const std::string b = read_file(path);
  Shp shp;
  if (b.size() < 100 || be32(b, 0) != 9994 || be32(b, 24) * 2 != b.size()) {
    ADD_FAILURE() << "bad SHP header " << path;
    return shp;
  }
  shp.type = int(le32(b, 32));
  for (std::size_t at = 100; at + 8 <= b.size();) {
    const std::size_t length = be32(b, at + 4) * 2;
    const std::size_t content = at + 8;
    Shape s;
    s.type = int(le32(b, content));
    if (s.type == 1) s.points.push_back({le_double(b, content + 4), le_double(b, content + 12)});
    if (s.type == 3) {
      const std::uint32_t parts = le32(b, content + 36), points = le32(b, content + 40);
      const std::size_t first = content + 44 + 4 * parts;
      for (std::uint32_t p = 0; p < points; ++p)
        s.points.push_back({le_double(b, first + 16 * p), le_double(b, first + 16 * p + 8)});
    }
    shp.shapes.push_back(s);
    at = content + length;
  }
  return shp;
}

// Number of records the .shx index lists.
std::size_t shx_count(const std::string& path) {
  const std::string b = read_file(path);
  if (b.size() < 100) return 0;
  return (b.size() - 100) / 8;
}

// A DBF numeric value without the writer's padding.
std::string trimmed(std::string v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == ' ' || c == '\0'; }), v.end());
  return v;
}

struct Output {
  int rc = -1;
  std::string out;
  std::string err;
};

template <typename Fn>
Output captured(Fn fn) {
  Printed printed;
  const int rc = capture(printed, fn);
  return {rc, printed.out, printed.err};
}

const std::string kName39 = "Ospedale Civile - padiglione nord ovest";

class Shapefiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.setup());
    db_.exec("PRAGMA foreign_keys = OFF");
    db_.exec("INSERT INTO tpl_comunicazione (id_azienda, id_lotto, mittente, data_inizio, data_fine, tipo, livello, "
             "data_ricezione, nro_protocollo) VALUES (17, 3, 'Ufficio Orari', '2010-01-01', '2010-12-31', 'ORARIO', "
             "'2.0', '2009-12-14', 42)");
  }
  Output stops() {
    return captured([&] { return exporter::export_shapefile(db_, dir_.path().c_str(), "QV_NODI"); });
  }
  Output routes() {
    return captured([&] { return exporter::export_shapefile(db_, dir_.path().c_str(), "QV_ITIN"); });
  }
  // Drops the geometry checks of a table, so that a fixture can store a
  // geometry of the wrong kind.
  void drop_geometry_triggers(const std::string& table) {
    for (const std::string& name :
         db_.rows("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + table + "'"))
      db_.exec("DROP TRIGGER \"" + name + "\"");
  }

  Db db_;
  TempDir dir_;
};

// One row of a shapefile: the DBF values and the shape, sorted by code.
struct Row {
  std::vector<std::string> values;
  Shape shape;
};
std::vector<Row> rows_by_code(const Dbf& dbf, const Shp& shp) {
  std::vector<Row> rows;
  EXPECT_EQ(dbf.records.size(), shp.shapes.size());
  for (std::size_t i = 0; i < dbf.records.size() && i < shp.shapes.size(); ++i)
    rows.push_back({dbf.records[i], shp.shapes[i]});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.values[1] < b.values[1]; });
  return rows;
}

const std::vector<DbfField> kStopFields = {{"AZIENDA", 'N', 5, 0}, {"COD_FERM", 'C', 10, 0}, {"DENOM", 'C', 40, 0}};
const std::vector<DbfField> kRouteFields = {{"AZIENDA", 'N', 5, 0}, {"COD_PERC", 'C', 20, 0}, {"DESCR", 'C', 120, 0}};

// Reads the three files of `base`, checks the field list, the file's shape
// type and the index against each other, and returns the rows by code.
std::vector<Row> read_shapefile(const std::string& base, int shape_type, const std::vector<DbfField>& fields) {
  const Dbf dbf = read_dbf(base + ".dbf");
  EXPECT_EQ(dbf.fields, fields);
  const Shp shp = read_shp(base + ".shp");
  EXPECT_EQ(shp.type, shape_type);
  EXPECT_EQ(shx_count(base + ".shx"), shp.shapes.size());
  return rows_by_code(dbf, shp);
}

TEST_F(Shapefiles, StopsArePointsWithCutCp1252Names) {
  db_.exec("INSERT INTO tpl_fermate VALUES "
           "('F001', 'Citt\xc3\xa0 Alta', NULL, MakePoint(1500000.5, 5000000.25, 3003)), "
           // a 14-byte code, and letters code page 1252 lacks
           "('F0020000012345', '\xc5\x81\xc3\xb3" "d\xc5\xba \xf0\x9f\x98\x80 \xc3\xa8', NULL, "
           "MakePoint(1500010, 5000020, 3003)), "
           // "à" is the 40th byte in code page 1252, the 41st in UTF-8
           "('F003', '" + kName39 + "\xc3\xa0 est', NULL, MakePoint(1, 2, 3003)), "
           "('F004', '" + std::string(50, 'n') + "', NULL, MakePoint(3, 4, 3003))");
  Output o = stops();
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "\tgenerazione QV_NODI.SHP\n");

  const std::vector<Row> rows = read_shapefile(dir_.file("QV_NODI"), 1, kStopFields);
  ASSERT_EQ(rows.size(), 4u);
  // "à" and "è" are single CP1252 bytes (E0, E8), "ó" is F3; Ł, ź and the
  // emoji have no CP1252 form and become '?'.
  const std::string expected_names[] = {"Citt\xe0 Alta" + blanks(30), "?\xf3" "d? ? \xe8" + blanks(32),
                                        kName39 + "\xe0", std::string(40, 'n')};
  const std::string expected_codes[] = {"F001" + blanks(6), "F002000001", "F003" + blanks(6), "F004" + blanks(6)};
  const std::pair<double, double> expected_points[] = {{1500000.5, 5000000.25}, {1500010, 5000020}, {1, 2}, {3, 4}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(trimmed(rows[i].values[0]), "17") << i;
    EXPECT_EQ(rows[i].values[1], expected_codes[i]) << i;
    EXPECT_EQ(rows[i].values[2], expected_names[i]) << i;
    EXPECT_EQ(rows[i].shape.type, 1) << i;
    EXPECT_EQ(rows[i].shape.points, (std::vector<std::pair<double, double>>{expected_points[i]})) << i;
  }
}

TEST_F(Shapefiles, RoutesArePolylinesAndMissingLinesNullShapes) {
  db_.exec("INSERT INTO tpl_percorsi VALUES "
           "('P001', 'Centro - Stazione', 20, GeomFromText('LINESTRING(0 0, 10 0, 10 10)', 3003)), "
           "('P002', NULL, 0, NULL), "
           "('P003', '" + std::string(130, 'r') + "', 5, GeomFromText('LINESTRING(1 1, 2 2)', 3003))");
  Output o = routes();
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "\tgenerazione QV_ITIN.SHP\n");

  const std::vector<Row> rows = read_shapefile(dir_.file("QV_ITIN"), 3, kRouteFields);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].values[1], "P001" + blanks(16));
  EXPECT_EQ(rows[0].values[2], "Centro - Stazione" + blanks(103));
  EXPECT_EQ(rows[0].shape.type, 3);
  EXPECT_EQ(rows[0].shape.points, (std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(rows[1].values[1], "P002" + blanks(16));
  EXPECT_EQ(rows[1].values[2], blanks(120));
  EXPECT_EQ(rows[1].shape.type, 0);
  EXPECT_EQ(rows[2].values[2], std::string(120, 'r'));
  EXPECT_EQ(rows[2].shape.type, 3);
  for (const Row& row : rows) EXPECT_EQ(trimmed(row.values[0]), "17");
}

// A record the writer refuses is reported and left out of all three files;
// the others are written and the exporter succeeds.
TEST_F(Shapefiles, RejectedRecordIsReportedAndLeftOut) {
  drop_geometry_triggers("tpl_fermate");
  db_.exec("INSERT INTO tpl_fermate VALUES ('F001', 'Prima', NULL, MakePoint(1, 1, 3003)), "
           "('F002', 'Linea al posto del punto', NULL, GeomFromText('LINESTRING(0 0, 1 1)', 3003)), "
           "('F003', 'Terza', NULL, MakePoint(3, 3, 3003))");
  Output o = stops();
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "shapefile write error\n");
  const std::vector<Row> rows = read_shapefile(dir_.file("QV_NODI"), 1, kStopFields);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values[1], "F001" + blanks(6));
  EXPECT_EQ(rows[1].values[1], "F003" + blanks(6));
}

TEST_F(Shapefiles, EmptyTablesGiveHeaderOnlyFiles) {
  EXPECT_EQ(stops().rc, 1);
  EXPECT_EQ(routes().rc, 1);
  EXPECT_TRUE(read_shapefile(dir_.file("QV_NODI"), 1, kStopFields).empty());
  EXPECT_TRUE(read_shapefile(dir_.file("QV_ITIN"), 3, kRouteFields).empty());
  for (const char* base : {"QV_NODI", "QV_ITIN"}) {
    EXPECT_EQ(read_file(dir_.file(base) + ".shp").size(), 100u) << base;
    EXPECT_EQ(read_file(dir_.file(base) + ".shx").size(), 100u) << base;
  }
}

TEST_F(Shapefiles, DirectoryAtAStopsShapefileNameStopsTheExport) {
  const std::string out = dir_.file("orx");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((out + "/QV_NODI.shp").c_str(), 0700), 0);
  Output o = captured([&] { return exporter::export_txt(db_, out.c_str()); });
  // The directory in the way is found before anything is written.
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.err, "impossibile aprire '" + out + "/QV_NODI.shp'\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(directory_listing(out), std::vector<std::string>{"QV_NODI.shp"});
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{"orx"});
}

TEST_F(Shapefiles, DirectoryAtARoutesShapefileNameStopsTheExport) {
  db_.exec("INSERT INTO tpl_fermate VALUES ('F001', 'Prima', NULL, MakePoint(1, 1, 3003))");
  const std::string out = dir_.file("orx");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((out + "/QV_ITIN.dbf").c_str(), 0700), 0);
  Output o = captured([&] { return exporter::export_txt(db_, out.c_str()); });
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.err, "impossibile aprire '" + out + "/QV_ITIN.dbf'\n");
  EXPECT_EQ(directory_listing(out), std::vector<std::string>{"QV_ITIN.dbf"});
}

// Each of the five files failing to reach the disk (every file limited in
// size, as on a disk that fills up) fails the shapefile with that file's
// name; nothing of it is left, neither under a final name nor temporary.
TEST_F(Shapefiles, FilesThatCannotBeWrittenFailTheShapefile) {
  const struct {
    int stops;
    long limit;
    const char* file;
  } kCases[] = {
      {50, 300, ".shx"},   // .shx 500 bytes
      {50, 1000, ".shp"},  // .shx fits, .shp 1500 bytes
      {50, 2000, ".dbf"},  // .shp fits, .dbf 2930 bytes
      {0, 200, ".prj"},    // the empty trio fits, .prj 407 bytes
  };
  for (const auto& c : kCases) {
    db_.exec("DELETE FROM tpl_fermate");
    db_.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(c.stops) +
             ") INSERT INTO tpl_fermate SELECT printf('F%03d', i), 'Fermata ' || i, NULL, MakePoint(i, i, 3003) "
             "FROM n WHERE i <= " + std::to_string(c.stops));
    TempDir dir;
    const RunResult r = run_in_child(
        [&] { return exporter::export_shapefile(db_, dir.path().c_str(), "QV_NODI"); },
        RunEnv{RunEnv::User::same, c.limit});
    EXPECT_EQ(r.status, 0) << c.file;
    EXPECT_EQ(r.err, "impossibile scrivere '" + dir.file("QV_NODI") + c.file + "'\n");
    EXPECT_EQ(r.out, "\tgenerazione QV_NODI.SHP\n") << c.file;
    EXPECT_TRUE(directory_listing(dir.path()).empty()) << c.file;
  }
}

// The attribute table as dBase readers expect it: numbers right-aligned and
// blank-padded, the header dated the day of the export and naming its code page.
TEST_F(Shapefiles, DbfNumbersAreRightAlignedAndTheHeaderDatedToday) {
  db_.exec("INSERT INTO tpl_fermate VALUES ('F001', 'Prima', NULL, MakePoint(1, 1, 3003))");
  db_.exec("INSERT INTO tpl_percorsi VALUES ('P001', 'Uno', 1, GeomFromText('LINESTRING(0 0, 1 1)', 3003))");
  const std::time_t now = std::time(nullptr);
  ASSERT_EQ(stops().rc, 1);
  ASSERT_EQ(routes().rc, 1);
  std::tm today{};
  localtime_r(&now, &today);
  for (const char* base : {"QV_NODI", "QV_ITIN"}) {
    const Dbf dbf = read_dbf(dir_.file(base) + ".dbf");
    ASSERT_EQ(dbf.records.size(), 1u) << base;
    EXPECT_EQ(dbf.records[0][0], "   17") << base;
    const std::string header = read_file(dir_.file(base) + ".dbf").substr(0, 4);
    EXPECT_EQ(header[0], '\x03') << base;
    EXPECT_EQ(std::uint8_t(header[1]), today.tm_year) << base;
    EXPECT_EQ(std::uint8_t(header[2]), today.tm_mon + 1) << base;
    EXPECT_EQ(std::uint8_t(header[3]), today.tm_mday) << base;
    // The language driver: Windows ANSI, code page 1252.
    EXPECT_EQ(read_file(dir_.file(base) + ".dbf").at(29), '\x03') << base;
  }
}

// The path of a Python with the GDAL bindings, or empty.
std::string gdal_python() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'from osgeo import ogr' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// Runs `program` with `arg` through that Python and returns what it printed.
std::string run_python(const std::string& python, const TempDir& dir, const std::string& program,
                       const std::string& arg) {
  const std::string script = dir.file("check.py");
  write_file(script, program);
  std::FILE* p = ::popen((python + " " + script + " '" + arg + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// GDAL reads the route file: PolyLine layer, field types and widths, the
// route name decoded from code page 1252, a Null shape for the missing line
// (GDAL reads an all-blank text field as NULL).
TEST_F(Shapefiles, GdalReadsTheRoutes) {
  const std::string python = gdal_python();
  ASSERT_FALSE(python.empty()) << "no Python with the GDAL bindings: install python3-gdal";
  db_.exec("INSERT INTO tpl_percorsi VALUES "
           "('P001', 'Citt\xc3\xa0 - Stazione', 20, GeomFromText('LINESTRING(0 0, 10 0, 10 10)', 3003)), "
           "('P002', NULL, 0, NULL)");
  ASSERT_EQ(routes().rc, 1);
  const std::string program =
      "import sys\n"
      "from osgeo import gdal, ogr\n"
      "gdal.UseExceptions()\n"
      "ds = gdal.OpenEx(sys.argv[1] + '/QV_ITIN.shp', gdal.OF_VECTOR, open_options=['ENCODING=CP1252'])\n"
      "lyr = ds.GetLayer(0)\n"
      "print(ogr.GeometryTypeToName(lyr.GetGeomType()), lyr.GetFeatureCount())\n"
      "d = lyr.GetLayerDefn()\n"
      "for i in range(d.GetFieldCount()):\n"
      "    f = d.GetFieldDefn(i)\n"
      "    print(f.GetName(), f.GetTypeName(), f.GetWidth())\n"
      "for feat in sorted(lyr, key=lambda f: f.GetField('COD_PERC')):\n"
      "    g = feat.GetGeometryRef()\n"
      "    print(feat.GetField('AZIENDA'), feat.GetField('COD_PERC'), repr(feat.GetField('DESCR')),\n"
      "          g.ExportToWkt() if g else 'NULL')\n";
  EXPECT_EQ(run_python(python, dir_, program, dir_.path()),
            "Line String 2\n"
            "AZIENDA Integer 5\n"
            "COD_PERC String 20\n"
            "DESCR String 120\n"
            "17 P001 'Citt\xc3\xa0 - Stazione' LINESTRING (0 0,10 0,10 10)\n"
            "17 P002 None NULL\n");
}

}  // namespace
}  // namespace vetrix::test
