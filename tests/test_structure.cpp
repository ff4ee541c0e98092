// Every kind of structural error, in one table: the load ends with
// "invalid XML" and one more line that says where (the element's line and
// column, found here from the document text) and why; what the database
// keeps of a lot that was open is checked where it matters.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using Rows = std::vector<std::string>;

// The root's start tag alone, for the case that needs two of them nested and so cannot use doc().
// The caller adds the end tags.
const std::string kRoot =
    "<OrxXml azienda=\"1\" level=\"2.0\" data=\"14/12/2009\" inizio=\"01/01/2010\" fine=\"31/12/2010\" "
    "agente=\"A\" tipo=\"T\" nro=\"1\">";
const std::string kFmtA = R"(<Fmt code="A" name="a" ubic="" x="1" y="1"/>)";
const std::string kFmtB = R"(<Fmt code="B" name="b" ubic="" x="1" y="1"/>)";
// The pts value agrees with the two points inside, so a case that uses this geometry fails for its
// own reason and not for the geometry.
const std::string kGeom = R"(<Geom pts="2"><Pt x="1" y="1"/><Pt x="1" y="0"/></Geom>)";
// Only the start tag: whatever a case appends lands inside the route, and the case must write the
// closing tag itself.
const std::string kItn = R"(<Itn code="R1" name="uno" metri="1">)";
// The segment names stops A and B, which the cases using it do not load. That is why the case with
// two Geoms expects a foreign key error before its structural one, while cases that fail before a
// first geometry is complete expect none.
std::string trt(int id, const std::string& children) {
  return "<Trt id=\"" + std::to_string(id) + "\" fmIni=\"A\" fmFin=\"B\" metri=\"10\">" + children + "</Trt>";
}
// The tag is left unfinished on purpose. A case either adds nonferma and closes it, or closes it
// at once to test the missing attribute.
const std::string kStdFmt = R"(<StdFmt sub="1" code="A" metri="0" arriva="0" parte="0" primaria="N" facolt="N" )";
// Code 2 is one the database accepts, so the default lets a case get past the lot's start tag.
// Passing 99 instead makes the database refuse the lot itself.
std::string lot(const std::string& inner, const std::string& code = "2") {
  return "<Lotto code=\"" + code + "\" name=\"Bacino\">" + inner + "</Lotto>";
}
// Unfinished like kStdFmt: the caller supplies parte, the attribute under test, and closes the
// tag. It also serves as the search text for the error position, and its id 501 keeps it apart
// from trip 500 in kLotPath.
const std::string kTrip = R"(<Corsa id="501" v="A" code="K" idStd="100" enteCode="1" enteName="E" )";
// One complete chain from Ente down to Periodo, with every element closed. Cases put their faulty
// element after it, directly in the lot, so the failure comes when the lot has already tried to
// write rows and the check can show that none of them stay.
const std::string kLotPath =
    R"(<Ente code="1" name="E"><Linea sigla="L1" name="x" denom="y"><AzLinea sigla="A1"><Gestore code="1" name="G">)"
    R"(<Subappalto code="0" name="S"><Corsa id="500" v="A" code="K" idStd="100" parte="08:00" enteCode="1" )"
    R"(enteName="E"><Periodo inizio="01/01/2010" fine="30/06/2010" code="FER" excl="N"/></Corsa></Subappalto>)"
    R"(</Gestore></AzLinea></Linea></Ente>)";
// The lot path's trip and period name a standard trip and a cadence that do not exist.
const std::string kLotRefused = kFkError + kFkError;
// The header's lot and how many rows of the lot's four tables are stored.
const char* kLotRows =
    "SELECT id_lotto, (SELECT count(*) FROM tpl_linee_standard) + (SELECT count(*) FROM tpl_linee_aziendali) + "
    "(SELECT count(*) FROM tpl_corse) + (SELECT count(*) FROM tpl_periodi) FROM tpl_comunicazione";

// One row of the table: a whole document, the single error that must end its load, and optionally
// what the database must hold afterwards. The last three members have defaults, so a case that
// expects no earlier message and checks no rows can stop after why.
struct Case {
  const char* what;
  std::string xml;
  // The text must be long enough to pick out the right tag. "<Riv " ends in a space so as not to
  // match "<Rivendite>", and the faulty Periodo is given up to its "/>" because the valid one in
  // kLotPath begins with the same attributes. The nested Itn cases name "</Itn>", since that error
  // is reported at an end tag.
  std::string at;    // the text the failing tag begins with in the document...
  int nth;           // ...at its nth occurrence (0: the first)
  // Compared in full, without the position and the line end, which the test adds.
  std::string why;   // the reason after the position
  std::string before = "";  // what standard error shows before "invalid XML"
  const char* check = nullptr;  // a query on what the database kept, and its rows
  Rows rows = {};
};

// GoogleTest finds this function by its name and the argument's type. Failures then show the
// case's label instead of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The table is built from the strings above while the program starts. Objects in one source file
// are initialized from top to bottom, so those strings must stay defined before it.
const Case kCases[] = {
    // The root.
    {"second root", kRoot + kRoot + "</OrxXml></OrxXml>", "<OrxXml", 1, "OrxXml dentro un altro OrxXml"},
    {"root without nro", R"(<OrxXml azienda="1" level="2.0" data="" inizio="" fine="" agente="" tipo=""/>)",
     "<OrxXml", 0, "OrxXml senza l'attributo 'nro'"},
    {"unknown level", doc("", "1.00"), "<OrxXml", 0, "livello '1.00' sconosciuto", "", "SELECT livello FROM tpl_comunicazione", {"1.00"}},
    {"unknown company", R"(<OrxXml azienda="999" level="2.0" data="" inizio="" fine="" agente="" tipo="" nro="1"/>)",
     "<OrxXml", 0, "OrxXml rifiutato dal database", kFkError},
    // Items outside their section.
    {"item before its section", doc(kFmtA), "<Fmt", 0, "Fmt fuori da Fermate"},
    {"section before the root", "<Doc><Cadenze><Cad code=\"F\" name=\"x\"/></Cadenze></Doc>", "<Doc", 0,
     "Doc al posto di OrxXml"},
    {"prefixed section name", doc("<x:Fermate xmlns:x=\"u\">" + kFmtA + "</x:Fermate>"), "<Fmt", 0,
     "Fmt fuori da Fermate"},
    {"section inside another is ignored", doc("<Rivendite><Fermate>" + kFmtA + "</Fermate></Rivendite>"), "<Fmt", 0,
     "Fmt fuori da Fermate"},
    {"item in a section nested in one of its kind", doc("<Fermate>" + kFmtA + "<Fermate>" + kFmtB + "</Fermate></Fermate>"),
     "<Fmt code=\"B\"", 0, "Fmt in una sezione Fermate dentro un'altra"},
    {"Trt outside Tratte", doc(trt(1, kGeom)), "<Trt", 0, "Trt fuori da Tratte"},
    {"Itn outside Percorsi", doc(R"(<Itn code="R1" name="" metri="1"/>)"), "<Itn", 0, "Itn fuori da Percorsi"},
    {"ItnTrt outside Percorsi", doc(R"(<ItnTrt sub="1" idTrt="1" metri="1"/>)"), "<ItnTrt", 0,
     "ItnTrt fuori da Percorsi"},
    {"CorsaStd outside Percorsi", doc(R"(<CorsaStd id="1" tempo="1"/>)"), "<CorsaStd", 0, "CorsaStd fuori da Percorsi"},
    {"StdFmt outside Percorsi", doc(kStdFmt + "nonferma=\"N\"/>"), "<StdFmt", 0, "StdFmt fuori da Percorsi"},
    {"Lotto before the root", lot(kLotPath), "<Lotto", 0, "Lotto al posto di OrxXml"},
    // Missing attributes.
    {"Fmt without ubic", doc(R"(<Fermate><Fmt code="A" name="a" x="1" y="1"/></Fermate>)"), "<Fmt", 0,
     "Fmt senza l'attributo 'ubic'"},
    {"Riv without chiuso", doc(R"(<Rivendite><Riv code="R" name="r" ragsoc="" ubic="" x="1" y="1"/></Rivendite>)"),
     "<Riv ", 0, "Riv senza l'attributo 'chiuso'"},
    {"Cad without name", doc(R"(<Cadenze><Cad code="F"/></Cadenze>)"), "<Cad ", 0, "Cad senza l'attributo 'name'"},
    {"Kal without note",
     doc(R"(<Cadenze><Cad code="F" name="f"/></Cadenze><Calendario><Kal data="01/01/2010" code="F"/></Calendario>)"),
     "<Kal ", 0, "Kal senza l'attributo 'note'"},
    {"Trt without metri", doc(R"(<Tratte><Trt id="1" fmIni="A" fmFin="B">)" + kGeom + "</Trt></Tratte>"), "<Trt", 0,
     "Trt senza l'attributo 'metri'"},
    {"Geom without pts", doc("<Tratte>" + trt(1, R"(<Geom><Pt x="1" y="1"/></Geom>)") + "</Tratte>"), "<Geom", 0,
     "Geom senza l'attributo 'pts'"},
    {"Pt without y", doc("<Tratte>" + trt(1, R"(<Geom pts="1"><Pt x="1" Z="1"/></Geom>)") + "</Tratte>"), "<Pt", 0,
     "Pt senza l'attributo 'y'"},
    {"Itn without metri", doc(R"(<Percorsi><Itn code="R1" name="uno"/></Percorsi>)"), "<Itn", 0,
     "Itn senza l'attributo 'metri'"},
    {"ItnTrt without metri", doc("<Percorsi>" + kItn + R"(<ItnTrt sub="1" idTrt="1"/></Itn></Percorsi>)"), "<ItnTrt",
     0, "ItnTrt senza l'attributo 'metri'"},
    {"CorsaStd without tempo", doc("<Percorsi>" + kItn + R"(<CorsaStd id="1"/></Itn></Percorsi>)"), "<CorsaStd", 0,
     "CorsaStd senza l'attributo 'tempo'"},
    {"StdFmt without nonferma",
     doc("<Percorsi>" + kItn + R"(<CorsaStd id="1" tempo="1">)" + kStdFmt + "/></CorsaStd></Itn></Percorsi>"),
     "<StdFmt", 0, "StdFmt senza l'attributo 'nonferma'"},
    {"level-1 Geom without pts", doc("<Percorsi>" + kItn + R"(<Geom><Pt x="1" y="1"/></Geom></Itn></Percorsi>)", "1.0"),
     "<Geom", 0, "Geom senza l'attributo 'pts'"},
    {"level-1 Pt without x", doc("<Percorsi>" + kItn + R"(<Geom pts="1"><Pt y="1"/></Geom></Itn></Percorsi>)", "1.0"),
     "<Pt", 0, "Pt senza l'attributo 'x'"},
    {"Lotto without name", doc("<Lotto code=\"2\">" + kLotPath + "</Lotto>"), "<Lotto", 0,
     "Lotto senza l'attributo 'name'", "", kLotRows, {"0|0"}},
    {"Ente without name", doc(lot(kLotPath + "<Ente code=\"1\"/>")), "<Ente code=\"1\"/>", 0,
     "Ente senza l'attributo 'name'", kLotRefused, kLotRows, {"2|0"}},
    {"Linea without denom", doc(lot(kLotPath + "<Linea sigla=\"L2\" name=\"x\"/>")), "<Linea sigla=\"L2\"", 0,
     "Linea senza l'attributo 'denom'", kLotRefused, kLotRows, {"2|0"}},
    {"AzLinea without sigla", doc(lot(kLotPath + "<AzLinea name=\"A2\"/>")), "<AzLinea name", 0,
     "AzLinea senza l'attributo 'sigla'", kLotRefused, kLotRows, {"2|0"}},
    {"Gestore without name", doc(lot(kLotPath + "<Gestore code=\"2\"/>")), "<Gestore code=\"2\"", 0,
     "Gestore senza l'attributo 'name'", kLotRefused, kLotRows, {"2|0"}},
    {"Subappalto without code", doc(lot(kLotPath + "<Subappalto name=\"S\"/>")), "<Subappalto name", 0,
     "Subappalto senza l'attributo 'code'", kLotRefused, kLotRows, {"2|0"}},
    {"Corsa without enteName", doc(lot(kLotPath + R"(<Corsa id="501" v="A" code="K" idStd="1" parte="08:00" enteCode="1"/>)")),
     "<Corsa id=\"501\"", 0, "Corsa senza l'attributo 'enteName'", kLotRefused, kLotRows, {"2|0"}},
    {"Periodo without excl", doc(lot(kLotPath + R"(<Periodo inizio="01/01/2010" fine="30/06/2010" code="FER"/>)")),
     "<Periodo inizio=\"01/01/2010\" fine=\"30/06/2010\" code=\"FER\"/>", 0, "Periodo senza l'attributo 'excl'",
     kLotRefused, kLotRows, {"2|0"}},
    // Items where their kind may not stand.
    {"Trt in a level-1 document", doc("<Tratte>" + trt(1, kGeom) + "</Tratte>", "1.0"), "<Trt", 0,
     "Trt in un documento di livello 1"},
    {"Trt without Geom, then another Trt", doc("<Tratte>" + trt(1, "") + trt(2, kGeom) + "</Tratte>"), "<Geom", 0,
     "Geom fuori da Trt"},
    {"two Geoms in one Trt", doc("<Tratte>" + trt(1, kGeom + kGeom) + "</Tratte>"), "<Geom", 1, "Geom fuori da Trt",
     kFkError},
    {"Geom directly under Tratte", doc("<Tratte>" + kGeom + "</Tratte>"), "<Geom", 0, "Geom fuori da Trt"},
    {"Pt under Trt before its Geom", doc("<Tratte>" + trt(1, R"(<Pt x="1" y="1"/>)" + kGeom) + "</Tratte>"), "<Pt", 0,
     "Pt fuori da Geom"},
    {"nested Itn, level 2", doc("<Percorsi>" + kItn + R"(<Itn code="R2" name="" metri="1"/></Itn></Percorsi>)"),
     "</Itn>", 0, "Itn dentro un altro Itn"},
    {"nested Itn, level 1",
     doc("<Percorsi>" + kItn + kGeom + R"(<Itn code="R2" name="" metri="1"></Itn></Itn></Percorsi>)", "1.0"),
     "</Itn>", 0, "Itn dentro un altro Itn"},
    {"level-1 Geom with no route", doc("<Percorsi>" + kGeom + "</Percorsi>", "1.0"), "<Geom", 0, "Geom fuori da Itn"},
    {"level-1 Geom inside Tratte", doc("<Tratte>" + kGeom + "</Tratte>", "1.0"), "<Geom", 0, "Geom fuori da Itn"},
    {"level-1 Pt under Itn before its Geom",
     doc("<Percorsi>" + kItn + R"(<Pt x="1" y="1"/>)" + kGeom + "</Itn></Percorsi>", "1.0"), "<Pt", 0,
     "Pt fuori da Geom"},
    {"Corsa departure of 4 bytes", doc(lot(kLotPath + kTrip + "parte=\"7:05\"/>")), kTrip, 0,
     "Corsa con 'parte' non nel formato HH:MM", kLotRefused, kLotRows, {"2|0"}},
    {"Corsa departure of 6 bytes", doc(lot(kLotPath + kTrip + "parte=\"007:05\"/>")), kTrip, 0,
     "Corsa con 'parte' non nel formato HH:MM", kLotRefused, kLotRows, {"2|0"}},
    // Failures of the database where the structure needs a row.
    {"lot code outside the registry", doc(lot(kLotPath, "99")), "<Lotto", 0, "Lotto rifiutato dal database", kFkError,
     kLotRows, {"0|0"}},
    {"Lotto inside an open section", doc("<Fermate>" + lot(kLotPath) + "</Fermate>"), "<Lotto", 0,
     "Lotto rifiutato dal database", "SQL error: cannot start a transaction within a transaction\n", kLotRows,
     {"0|0"}},
};

// "riga L, colonna C: " of the nth occurrence of `at` in `xml`.
std::string position_of(const std::string& xml, const std::string& at, int nth) {
  std::size_t pos = xml.find(at);
  // Each step searches from one character past the last match. With nth 0 the loop does not run;
  // with nth 1 it moves once, to the second "<Geom" for example. End tags do not count, as
  // "</Geom" does not contain "<Geom".
  for (int k = 0; k < nth && pos != std::string::npos; ++k) pos = xml.find(at, pos + 1);
  // This text cannot equal a real position, so a mistyped search text makes the comparison fail
  // and shows itself in the output.
  if (pos == std::string::npos) return "(" + at + " not in the document)";
  // The line begins just after the last newline before the tag, or at 0 when the tag is on the
  // first line. With a newline at index 9 and the tag at index 12, line_start is 10 and the column
  // is 12 - 10 + 1 = 3.
  const std::size_t line_start = xml.rfind('\n', pos) == std::string::npos ? 0 : xml.rfind('\n', pos) + 1;
  const long line = 1 + static_cast<long>(std::count(xml.begin(), xml.begin() + static_cast<long>(pos), '\n'));
  return "riga " + std::to_string(line) + ", colonna " + std::to_string(pos - line_start + 1) + ": ";
}

// The fixture holds no state; it only ties the tests to their Case parameter.
class StructuralError : public testing::TestWithParam<Case> {};

// Runs once for each row of kCases, each time on a database of its own, because a load that fails
// may leave a transaction open.
TEST_P(StructuralError, EndsTheLoadSayingWhereAndWhy) {
  const Case& c = GetParam();
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  EXPECT_EQ(db.load(c.xml, &out, &err), 0);
  // The whole error text is compared, so a message too many, a missing one or a different order
  // fails the case as surely as a wrong position does.
  EXPECT_EQ(err, c.before + kInvalid + position_of(c.xml, c.at, c.nth) + c.why + "\n");
  // Cases without a query are finished here; they test only the message.
  if (!c.check) return;
  // When the load failed inside an open lot or section, its rows are still visible to this
  // connection, and counting them now would give the wrong picture. If nothing is open the
  // ROLLBACK is left out, since SQLite would refuse it.
  if (!sqlite3_get_autocommit(db)) db.exec("ROLLBACK");  // what closing the connection does
  // For kLotRows, "2|0" means that the header's lot code was committed on its own and outlives the
  // rollback, while the lot's four tables are empty. "0|0" means that the lot's start tag failed
  // and the header was not changed. The unknown level case shows that the header row is kept even
  // though its level is refused.
  EXPECT_EQ(db.rows(c.check), c.rows);
}

// NameFromWhat supplies the name of each generated test, in place of GoogleTest's default running
// index.
INSTANTIATE_TEST_SUITE_P(Cases, StructuralError, testing::ValuesIn(kCases), NameFromWhat());

}  // namespace
}  // namespace vetrix::test
