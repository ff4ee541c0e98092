// Percorsi / Itn / ItnTrt / CorsaStd / StdFmt at both levels: the rows, the
// values as the document gives them, and which statements a refused row or a
// structural error takes out.
#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using Rows = std::vector<std::string>;

const std::string kStops =
    R"(<Fermate><Fmt code="A" name="a" ubic="" x="0" y="0"/><Fmt code="B" name="b" ubic="" x="1" y="1"/>)"
    R"(<Fmt code="C" name="c" ubic="" x="2" y="2"/></Fermate>)";
const std::string kSections =
    R"(<Tratte><Trt id="1" fmIni="A" fmFin="B" metri="1"><Geom pts="1"><Pt x="0" y="0"/><Pt x="1" y="1"/></Geom></Trt>)"
    R"(<Trt id="2" fmIni="B" fmFin="C" metri="1"><Geom pts="1"><Pt x="1" y="1"/><Pt x="1" y="1"/></Geom></Trt></Tratte>)";
const std::string kRoutesLine = "\talimentazione tavole TPL_PERCORSI / TPL_CORSE_STANDARD e derivate ...\n";
const std::string kLine = R"(<Geom pts="1"><Pt x="5" y="5"/><Pt x="1" y="0"/></Geom>)";

// A timetable stop with the flags N, N, N.
std::string stop(int sub, const std::string& code) {
  return "<StdFmt sub=\"" + std::to_string(sub) + "\" code=\"" + code +
         R"(" metri="0" arriva="0" parte="0" primaria="N" facolt="N" nonferma="N"/>)";
}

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

const char* kTimes =
    "SELECT id_corsa_standard, sub, codice_fermata, progressiva_metri, arrivo_minuti, partenza_minuti, "
    "fermata_primaria, fermata_facoltativa, non_effettua_fermata FROM tpl_corse_standard_orari ORDER BY 1, 2";

TEST(Routes, LevelTwoRoutesAndTheirSections) {
  Db db;
  ASSERT_TRUE(db.setup());
  // Subs are stored as they come; a repeated one is refused alone, and the ItnTrt after it are
  // stored. The Geom of a level-2 route is ignored, Pt included.
  Load r = load(db, kSections + R"(<Percorsi><Itn code="R1" name="" metri="1234.5">)"
                                R"(<ItnTrt sub="5" idTrt="2" metri="1"/><ItnTrt SUB="2" IDTRT="1" Metri="x"/>)"
                                R"(<Geom pts="1"><Pt y="3"/></Geom>)"
                                R"(<ItnTrt sub="5" idTrt="1" metri="1"/><ItnTrt sub="7" idTrt="1" metri="1"/></Itn>)"
                                R"(<Itn code="R2" name="Due" metri="5"><ItnTrt sub="1" idTrt="1" metri="0"/>)"
                                R"(<CorsaStd id="1" tempo="30"/></Itn></Percorsi>)");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "SQL error: UNIQUE constraint failed: tpl_percorsi_tratte.codice_percorso, "
                   "tpl_percorsi_tratte.sub\n");
  EXPECT_EQ(r.out.substr(r.out.size() - kRoutesLine.size()), kRoutesLine);
  EXPECT_EQ(db.rows("SELECT codice_percorso, denominazione, lunghezza_metri, geometry FROM tpl_percorsi ORDER BY 1"),
            (Rows{"R1|NULL|1234.5|NULL", "R2|Due|5.0|NULL"}));
  EXPECT_EQ(db.rows("SELECT codice_percorso, sub, id_tratta FROM tpl_percorsi_tratte ORDER BY 1, 2"),
            (Rows{"R1|2|1", "R1|5|2", "R1|7|1", "R2|1|1"}));
  EXPECT_EQ(db.rows("SELECT * FROM tpl_corse_standard"), Rows{"1|R2|30"});
}

TEST(Routes, TimetableValuesAreTheDocumentsOwn) {
  Db db;
  ASSERT_TRUE(db.setup());
  // Integers truncate like atoi, yes/no is a capital S in the first byte ("Sì" included).
  Load r = load(db, kSections + R"(<Percorsi><Itn code="R1" name="uno" metri="1"><CorsaStd ID="10" Tempo="12.5">)"
                                R"(<StdFmt sub="1" code="A" metri="0" arriva="0" parte="0.9" primaria="S" facolt="N" nonferma="si"/>)"
                                R"(<StdFmt SUB="2" CODE="B" metri="250.5" arriva="12.5" parte="13" primaria="Si" facolt="" nonferma="N"/>)"
                                R"(<StdFmt sub="4" code="C" metri="1e3" arriva="-2" parte=" 7x" primaria="si" facolt="S" nonferma="Sì"/>)"
                                R"(</CorsaStd></Itn></Percorsi>)");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(db.rows("SELECT * FROM tpl_corse_standard"), Rows{"10|R1|12"});
  EXPECT_EQ(db.rows(kTimes), (Rows{"10|1|A|0.0|0|0|1|0|0", "10|2|B|250.5|12|13|1|0|0", "10|4|C|1000.0|-2|7|0|1|1"}));
}

TEST(Routes, StandardTripsOutsideTheirPlaceAreIgnored) {
  Db db;
  ASSERT_TRUE(db.setup());
  // A trip with no route, a stop with no trip, a negative trip id (stored, its stops not), and a
  // trip nested in another: not stored, its stops count as the outer trip's, and its end closes
  // the outer trip.
  Load r = load(db, kSections + R"(<Percorsi><CorsaStd id="50" tempo="1">)" + stop(1, "A") +
                    R"(</CorsaStd><Itn code="R1" name="uno" metri="1">)" + stop(9, "A") +
                    R"(<CorsaStd id="-3" tempo="5">)" + stop(1, "A") + R"(</CorsaStd><CorsaStd id="1" tempo="6">)" +
                    stop(1, "A") + R"(<CorsaStd id="2" tempo="7">)" + stop(3, "B") + "</CorsaStd>" + stop(2, "C") +
                    "</CorsaStd></Itn></Percorsi>");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(db.rows("SELECT * FROM tpl_corse_standard ORDER BY 1"), (Rows{"-3|R1|5", "1|R1|6"}));
  EXPECT_EQ(db.rows(kTimes), (Rows{"1|1|A|0.0|0|0|0|0|0", "1|3|B|0.0|0|0|0|0|0"}));
}

TEST(Routes, UnknownStopIsRefusedAlone) {
  Db db;
  ASSERT_TRUE(db.setup());
  Load r = load(db, kSections + R"(<Percorsi><Itn code="R1" name="uno" metri="1"><CorsaStd id="1" tempo="5">)" +
                    stop(1, "A") + stop(2, "Z") + stop(3, "B") +
                    R"(</CorsaStd></Itn><Itn code="R2" name="due" metri="1"><ItnTrt sub="1" idTrt="2" metri="0"/>)"
                    R"(<CorsaStd id="2" tempo="5">)" +
                    stop(1, "A") + "</CorsaStd></Itn></Percorsi>");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, kFkError);
  EXPECT_EQ(db.rows("SELECT codice_percorso FROM tpl_percorsi ORDER BY 1"), (Rows{"R1", "R2"}));
  EXPECT_EQ(db.rows("SELECT * FROM tpl_percorsi_tratte"), Rows{"R2|1|2"});
  EXPECT_EQ(db.rows("SELECT id_corsa_standard FROM tpl_corse_standard ORDER BY 1"), (Rows{"1", "2"}));
  EXPECT_EQ(db.rows(kTimes), (Rows{"1|1|A|0.0|0|0|0|0|0", "1|3|B|0.0|0|0|0|0|0", "2|1|A|0.0|0|0|0|0|0"}));
}

TEST(Routes, LevelOneRouteIsStoredWithItsLineAtTheGeomEnd) {
  Db db;
  ASSERT_TRUE(db.setup());
  // ItnTrt is ignored at level 1 (its section does not exist and nothing is refused).
  Load r = load(db,
                R"(<Percorsi><Itn code="L1" name="Linea uno" metri="900"><ItnTrt sub="1" idTrt="99" metri="0"/>)"
                R"(<Geom pts="2"><Pt x="100" y="200"/><Pt x="10" y="-5"/><Pt x="0" y="0"/></Geom>)"
                R"(<CorsaStd id="1" tempo="20">)" +
                    stop(1, "A") + R"(</CorsaStd></Itn><Itn code="L2" name="" metri="1">)" + kLine +
                    "</Itn></Percorsi>",
                "1.0");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(db.rows("SELECT codice_percorso, denominazione, lunghezza_metri, AsText(geometry), Srid(geometry) "
                    "FROM tpl_percorsi ORDER BY 1"),
            (Rows{"L1|Linea uno|900.0|LINESTRING(100 200, 110 195)|3003", "L2|NULL|1.0|LINESTRING(5 5, 6 5)|3003"}));
  EXPECT_EQ(db.integer("SELECT count(*) FROM tpl_percorsi_tratte"), 0);
  EXPECT_EQ(db.rows("SELECT * FROM tpl_corse_standard"), Rows{"1|L1|20"});
  EXPECT_EQ(db.rows(kTimes), Rows{"1|1|A|0.0|0|0|0|0|0"});
}

TEST(Routes, LevelOneTripsOfARouteWithoutRowAreRefused) {
  // The route row exists only once its Geom has ended: the trip and its stop are refused, each
  // with its message, while the trips and timetables of later routes are stored.
  struct {
    const char* what;
    std::string first_route;
    Rows routes;
  } cases[] = {
      {"Itn without Geom",
       R"(<Itn code="L1" name="a" metri="1"><CorsaStd id="1" tempo="5">)" + stop(1, "A") + "</CorsaStd></Itn>",
       {"L2"}},
      {"CorsaStd before Geom",
       R"(<Itn code="L1" name="a" metri="1"><CorsaStd id="1" tempo="5">)" + stop(1, "A") + "</CorsaStd>" + kLine +
           "</Itn>",
       {"L1", "L2"}},
  };
  for (const auto& c : cases) {
    Db db;
    ASSERT_TRUE(db.setup());
    Load r = load(db,
                  "<Percorsi>" + c.first_route + R"(<Itn code="L2" name="b" metri="1">)" + kLine +
                      R"(<CorsaStd id="2" tempo="5">)" + stop(1, "A") + "</CorsaStd></Itn></Percorsi>",
                  "1.0");
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_EQ(r.err, kFkError + kFkError) << c.what;
    EXPECT_EQ(db.rows("SELECT codice_percorso FROM tpl_percorsi ORDER BY 1"), c.routes) << c.what;
    EXPECT_EQ(db.rows("SELECT * FROM tpl_corse_standard"), Rows{"2|L2|5"}) << c.what;
    EXPECT_EQ(db.rows(kTimes), Rows{"2|1|A|0.0|0|0|0|0|0"}) << c.what;
  }
}


const std::string kItn = R"(<Itn code="R1" name="uno" metri="1">)";

TEST(Routes, RepeatedRouteCodeIsRefusedAlone) {
  // The repeated route is refused; the route after it is stored, and the
  // refused route's sections name the code that exists, so they are stored
  // under the first route of that code.
  Db db;
  ASSERT_TRUE(db.setup());
  Load r = load(db, kSections + R"(<Percorsi><Itn code="R" name="" metri="1"/>)"
                                R"(<Itn code="R" name="" metri="1"><ItnTrt sub="1" idTrt="1" metri="1"/></Itn>)"
                                R"(<Itn code="S" name="" metri="1"/></Percorsi>)");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "SQL error: UNIQUE constraint failed: tpl_percorsi.codice_percorso\n");
  EXPECT_EQ(db.rows("SELECT codice_percorso FROM tpl_percorsi ORDER BY 1"), (Rows{"R", "S"}));
  EXPECT_EQ(db.rows("SELECT * FROM tpl_percorsi_tratte"), Rows{"R|1|1"});
}

TEST(Routes, FailedLoadLeavesTheRoutesUncommitted) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  {
    Db db(path);
    ASSERT_TRUE(db.setup());
    Load r = load(db, kSections + "<Percorsi>" + kItn + R"(<ItnTrt sub="1" idTrt="1" metri="1"/><CorsaStd id="1" tempo="1">)" +
                          stop(1, "A") + R"(</CorsaStd></Itn><Itn code="R2" metri="1"/></Percorsi>)");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, kInvalid + "riga 3, colonna 596: Itn senza l'attributo 'name'\n");
  }
  Db reopened(path);
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM tpl_tratte"), 2);
  for (const char* table : {"tpl_percorsi", "tpl_percorsi_tratte", "tpl_corse_standard", "tpl_corse_standard_orari"})
    EXPECT_EQ(reopened.integer(std::string("SELECT count(*) FROM ") + table), 0) << table;
}

}  // namespace
}  // namespace vetrix::test
