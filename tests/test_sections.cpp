// Tratte / Trt / Geom / Pt: section rows, the lines decoded from offset
// points, and what a structural error or a refused row does to the load.
#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

const std::string kStopsLine = "\talimentazione tavola TPL_FERMATE ...\n";
const std::string kSectionsLine = "\talimentazione tavole TPL_TRATTE ...\n";

// Stops A and B, and one with an empty code.
const std::string kStops =
    R"(<Fermate><Fmt code="A" name="a" ubic="" x="0" y="0"/><Fmt code="B" name="b" ubic="" x="1" y="1"/>)"
    R"(<Fmt code="" name="vuota" ubic="" x="2" y="2"/></Fermate>)";

// A section from A to B with the given id and children.
std::string trt(int id, const std::string& children, const std::string& to = "B") {
  return "<Trt id=\"" + std::to_string(id) + "\" fmIni=\"A\" fmFin=\"" + to + "\" metri=\"10\">" + children + "</Trt>";
}
const std::string kGeom = R"(<Geom pts="2"><Pt x="1" y="1"/><Pt x="1" y="0"/></Geom>)";

struct Load {
  int rc = -1;
  std::string out, err;
};

// Loads the stops followed by `body` into a database that has been set up.
Load load(Db& db, const std::string& body, const std::string& level = "2.0") {
  Load r;
  r.rc = db.load(doc(kStops + body, level), &r.out, &r.err);
  return r;
}

struct LineCase {
  const char* what;
  const char* geom;
  const char* wkt;
};

// The first Pt is absolute, each later one an offset from the last kept point,
// a point repeating the last one is dropped, and pts is never compared.
const LineCase kLines[] = {
    {"offsets, repeat dropped", R"(<Geom pts="3"><Pt x="100" y="200"/><Pt x="10" y="-5"/><Pt x="0" y="0"/></Geom>)",
     "LINESTRING(100 200, 110 195)"},
    {"first point at the origin is kept",
     R"(<Geom pts="3"><Pt x="0" y="0"/><Pt x="0" y="0"/><Pt x="3" y="4"/></Geom>)", "LINESTRING(0 0, 3 4)"},
    {"pts larger than the points", R"(<Geom pts="5"><Pt x="1" y="2"/><Pt x="3" y="4"/><Pt x="5" y="6"/></Geom>)",
     "LINESTRING(1 2, 4 6, 9 12)"},
    {"offsets from the last kept point",
     R"(<Geom pts="1"><Pt x="1" y="1"/><Pt x="0" y="0"/><Pt x="2" y="0"/><Pt x="0" y="3"/></Geom>)",
     "LINESTRING(1 1, 3 1, 3 4)"},
    {"attribute case and lenient numbers", R"(<Geom PTS="two"><Pt X="1.5" Y="-2"/><Pt x="0.5m" Y="abc"/></Geom>)",
     "LINESTRING(1.5 -2, 2 -2)"},
    // The column checks accept a line of one vertex and one of none.
    {"one vertex", R"(<Geom pts="1"><Pt x="5" y="6"/></Geom>)", "LINESTRING(5 6)"},
    {"one vertex after a dropped repeat", R"(<Geom pts="2"><Pt x="5" y="6"/><Pt x="0" y="0"/></Geom>)",
     "LINESTRING(5 6)"},
    {"no vertex", R"(<Geom pts="0"></Geom>)", "LINESTRING()"},
};

TEST(Sections, LinesAreDecodedFromOffsetPoints) {
  Db db;
  ASSERT_TRUE(db.setup());
  std::string body = "<Tratte>";
  for (std::size_t i = 0; i < std::size(kLines); ++i) body += trt(static_cast<int>(i) + 1, kLines[i].geom);
  Load r = load(db, body + "</Tratte>");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kHeaderLine + kStopsLine + kSectionsLine);
  for (std::size_t i = 0; i < std::size(kLines); ++i)
    EXPECT_EQ(db.rows("SELECT AsText(geometry), Srid(geometry), GeometryType(geometry) FROM tpl_tratte "
                       "WHERE id_tratta = " +
                       std::to_string(i + 1)),
              std::vector<std::string>{std::string(kLines[i].wkt) + "|3003|LINESTRING"})
        << kLines[i].what;
}

TEST(Sections, SectionAttributes) {
  Db db;
  ASSERT_TRUE(db.setup());
  // Names in any case, the later of two matches wins, lenient numbers, an empty stop code kept as text.
  Load r = load(db, R"(<Tratte><Trt id="1" ID="7a" FMINI="A" fmfin="B" Metri="12,5">)" + kGeom +
                R"(</Trt><Trt id="8" fmIni="" fmFin="A" metri=" -3.25e1">)" + kGeom + "</Trt></Tratte>");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(db.rows("SELECT id_tratta, quote(codice_fermata_inizio), codice_fermata_fine, lunghezza_metri "
                     "FROM tpl_tratte ORDER BY 1"),
            (std::vector<std::string>{"7|'A'|B|12.0", "8|''|A|-32.5"}));
}

TEST(Sections, EmptyTratteInALevelOneDocumentCommitsNothing) {
  Db db;
  ASSERT_TRUE(db.setup());
  Load r = load(db, "<Tratte></Tratte>", "1.0");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kHeaderLine + kStopsLine + kSectionsLine);
  EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_tratte"), 0);
}

TEST(Sections, RefusedRowIsLeftOutAlone) {
  struct {
    const char* what;
    std::string refused;
    std::string err;
  } cases[] = {
      {"unknown stop", trt(2, kGeom, "Z"), kFkError},
      {"repeated id", trt(1, kGeom), "SQL error: UNIQUE constraint failed: tpl_tratte.id_tratta\n"},
  };
  for (const auto& c : cases) {
    Db db;
    ASSERT_TRUE(db.setup());
    std::string err;
    const std::string body = "<Tratte>" + trt(1, kGeom) + c.refused + trt(3, kGeom) + trt(4, kGeom) +
                             R"(</Tratte><Cadenze><Cad code="F" name="feriale"/></Cadenze>)";
    EXPECT_EQ(db.load(doc(kStops + body), nullptr, &err), 1) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_EQ(db.rows("SELECT id_tratta FROM tpl_tratte"), (std::vector<std::string>{"1", "3", "4"})) << c.what;
    EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_cadenze"), 1) << c.what;  // the load went on
  }
  // The refused section is not left pending: the first Trt of the next Tratte is read.
  Db db;
  ASSERT_TRUE(db.setup());
  std::string err;
  EXPECT_EQ(db.load(doc(kStops + "<Tratte>" + trt(1, kGeom, "Z") + "</Tratte><Tratte>" + trt(2, kGeom) + "</Tratte>"),
                    nullptr, &err),
            1);
  EXPECT_EQ(err, kFkError);
  EXPECT_EQ(db.rows("SELECT id_tratta FROM tpl_tratte"), std::vector<std::string>{"2"});
}

TEST(Sections, FailedLoadLeavesTheOpenSectionUncommitted) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  {
    Db db(path);
    ASSERT_TRUE(db.setup());
    const std::string body =
        kStops + "<Tratte>" + trt(1, kGeom) + R"(<Trt id="2" fmIni="A" fmFin="B">)" + kGeom + "</Trt></Tratte>";
    std::string err;
    EXPECT_EQ(db.load(doc(body), nullptr, &err), 0);
    EXPECT_EQ(err, kInvalid + "riga 3, colonna 267: Trt senza l'attributo 'metri'\n");
  }
  Db reopened(path);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_comunicazione"), 1);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_fermate"), 3);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_tratte"), 0);
}

// A section whose start is ignored because another one is open must not, at
// its end, commit the open section or drop its statement.
TEST(Sections, IgnoredEmptySectionInsideAnotherLeavesItOpen) {
  for (const char* inner : {"Tratte", "Percorsi"}) {
    Db db;
    ASSERT_TRUE(db.setup());
    std::string err;
    const std::string body = R"(<Fermate><Fmt code="A" name="a" ubic="" x="0" y="0"/><)" + std::string(inner) +
                             "></" + inner + R"(><Fmt code="B" name="b" ubic="" x="1" y="1"/></Fermate>)";
    EXPECT_EQ(db.load(doc(body), nullptr, &err), 1) << inner;
    EXPECT_EQ(err, "") << inner;
    EXPECT_EQ(db.rows("SELECT codice_fermata FROM tpl_fermate ORDER BY 1"), (std::vector<std::string>{"A", "B"}))
        << inner;
  }
}

}  // namespace
}  // namespace vetrix::test
