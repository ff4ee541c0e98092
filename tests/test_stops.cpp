// Stops, sales points, cadences and calendar dates.
#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Loads small documents into a newly set up database and compares the stored rows, the progress
// lines and the error text with exact expectations. GoogleTest builds a new fixture object for
// each test, so every test gets its own db_, out_ and err_. SetUp asserts, so a database that
// cannot be prepared ends the test before its body runs. A body has to call load before it looks
// at the texts, since that call is what fills them.
class StopsAndCalendar : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_.setup()); }
  int load(const std::string& body) { return db_.load(doc(body), &out_, &err_); }
  Db db_;
  std::string out_, err_;
};

TEST_F(StopsAndCalendar, StopsWithTheirPoints) {
  // Element and attribute names match whatever their case. The third stop has both code and CODE,
  // which XML treats as two different attributes, and the later one wins: F3 is stored, not
  // "first".
  ASSERT_EQ(load("<Fermate>"
                 "<Fmt code=\"F1\" name=\"Piazza della Libertà\" ubic=\"Via Roma 1\" x=\"1515000.25\" y=\"5030000.5\"/>"
                 "<fmt CODE=\"F2\" Name=\"\" UBIC=\"\" X=\"12.5m\" Y=\"abc\" other=\"ignored\"/>"
                 "<Fmt code=\"first\" CODE=\"F3\" name=\"n\" ubic=\"u\" x=\" -3\" y=\"+4e2\"/>"
                 "</Fermate>"),
            1)
      << err_;
  EXPECT_EQ(out_, "\talimentazione tavola TPL_COMUNICAZIONE ...\n\talimentazione tavola TPL_FERMATE ...\n");
  EXPECT_EQ(err_, "");
  // Coordinates keep their leading number and drop the rest: "12.5m" gives 12.5, "abc" gives 0, "
  // -3" gives -3 and "+4e2" gives 400. An empty ubic is stored as NULL, while an empty name stays
  // an empty string, hence "F2||NULL".
  EXPECT_EQ(db_.rows("SELECT codice_fermata, denominazione, ubicazione, AsText(geometry), Srid(geometry), "
                     "GeometryType(geometry) FROM tpl_fermate ORDER BY codice_fermata"),
            (std::vector<std::string>{
                "F1|Piazza della Libertà|Via Roma 1|POINT(1515000.25 5030000.5)|3003|POINT",
                "F2||NULL|POINT(12.5 0)|3003|POINT",
                "F3|n|u|POINT(-3 400)|3003|POINT"}));
  // The spatial index follows the inserts.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM idx_tpl_fermate_geometry"), 3);
}

// A duplicate code costs only its own row: the load still returns 1, and the stops before and
// after the refused one are kept.
TEST_F(StopsAndCalendar, RefusedStopIsLeftOutAlone) {
  ASSERT_EQ(load("<Fermate>"
                 "<Fmt code=\"A\" name=\"a\" ubic=\"\" x=\"1\" y=\"1\"/>"
                 "<Fmt code=\"B\" name=\"b\" ubic=\"\" x=\"1\" y=\"1\"/>"
                 "<Fmt code=\"A\" name=\"again\" ubic=\"\" x=\"1\" y=\"1\"/>"
                 "<Fmt code=\"C\" name=\"c\" ubic=\"\" x=\"1\" y=\"1\"/>"
                 "</Fermate>"
                 "<Cadenze><Cad code=\"FER\" name=\"Feriale\"/></Cadenze>"),
            1);
  EXPECT_EQ(err_, "SQL error: UNIQUE constraint failed: tpl_fermate.codice_fermata\n");
  EXPECT_EQ(db_.rows("SELECT codice_fermata FROM tpl_fermate ORDER BY 1"), (std::vector<std::string>{"A", "B", "C"}));
  // The section after the refused stop must load too, which shows that the error did not leave the
  // stops' transaction open.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM tpl_cadenze"), 1);
}

// Unlike stops, a repeated sales point code is no error: the later element takes the place of the
// earlier one.
TEST_F(StopsAndCalendar, SalesPointsReplaceByCode) {
  ASSERT_EQ(load("<Rivendite>"
                 "<Riv code=\"R1\" name=\"Edicola\" ragsoc=\"Rossi\" ubic=\"Via A\" chiuso=\"lun\" x=\"1\" y=\"2\"/>"
                 "<Riv code=\"R2\" name=\"\" ragsoc=\"\" ubic=\"\" chiuso=\"\" x=\"3\" y=\"4\"/>"
                 "<Riv code=\"R1\" name=\"Tabacchi Bianchi\" ragsoc=\"\" ubic=\"Via B\" chiuso=\"\" x=\"5\" y=\"6\"/>"
                 "</Rivendite>"),
            1)
      << err_;
  EXPECT_EQ(err_, "");
  // The whole row is replaced, not merged. The first R1 had "Rossi" and "lun", the second leaves
  // both empty, so both columns end as NULL instead of keeping the old values.
  EXPECT_EQ(db_.rows("SELECT codice_rivendita, denominazione, ragione_sociale, ubicazione, chiusura, "
                     "AsText(geometry) FROM tpl_rivendite ORDER BY 1"),
            (std::vector<std::string>{"R1|Tabacchi Bianchi|NULL|Via B|NULL|POINT(5 6)", "R2||NULL|NULL|NULL|POINT(3 4)"}));
}

TEST_F(StopsAndCalendar, CadencesAndCalendar) {
  ASSERT_EQ(load("<Cadenze></Cadenze>"
                 "<CADENZE><Cad code=\"FER\" name=\"Feriale\"/><Cad code=\"\" name=\"\"/></CADENZE>"
                 "<calendario>"
                 "<Kal data=\"31/12/2010\" code=\"FER\" note=\"San Silvestro\"/>"
                 "<Kal data=\"01/01/2010\" code=\"FER\" note=\"\"/>"
                 "<Kal data=\"2010-12-31\" code=\"FER\" note=\"\"/>"
                 "<Kal data=\"2010-01-01\" code=\"FER\" note=\"\"/>"
                 "<Kal data=\"02/01/2010\" code=\"FER\" note=\"\"/>"
                 "</calendario>"),
            1);
  // The empty section still opens and commits.
  EXPECT_EQ(out_, "\talimentazione tavola TPL_COMUNICAZIONE ...\n"
                  "\talimentazione tavola TPL_CADENZE ...\n"
                  "\talimentazione tavola TPL_CADENZE ...\n"
                  "\talimentazione tavola TPL_CALENDARIO ...\n");
  // The lone "|" is a row whose code and name are both empty strings. They are not turned into
  // NULL, which would print as "NULL".
  EXPECT_EQ(db_.rows("SELECT cadenza, denominazione FROM tpl_cadenze ORDER BY 1"),
            (std::vector<std::string>{"|", "FER|Feriale"}));
  // Both malformed dates become 0000-00-00: the second repeats the key.
  EXPECT_EQ(err_, "SQL error: UNIQUE constraint failed: tpl_calendario.data, tpl_calendario.cadenza\n");
  // Dates are read day first, so 02/01/2010 becomes 2010-01-02. Of the five Kal elements four rows
  // remain, because the two dates written year first share one key. The 2010-01-01 row therefore
  // comes from 01/01/2010, not from the element already in that form.
  EXPECT_EQ(db_.rows("SELECT data, cadenza, note FROM tpl_calendario ORDER BY 1"),
            (std::vector<std::string>{"0000-00-00|FER|NULL", "2010-01-01|FER|NULL", "2010-01-02|FER|NULL",
                                      "2010-12-31|FER|San Silvestro"}));
}

TEST_F(StopsAndCalendar, IgnoredSectionInsideAnotherLeavesItOpen) {
  // The inner start is ignored; its end must neither commit nor close the stops.
  ASSERT_EQ(load("<Fermate><Fmt code=\"A\" name=\"a\" ubic=\"\" x=\"1\" y=\"1\"/>"
                 "<Cadenze></Cadenze><Calendario></Calendario>"
                 "<Fmt code=\"B\" name=\"b\" ubic=\"\" x=\"1\" y=\"1\"/></Fermate>"),
            1)
      << err_;
  // Had an inner end closed the stops, B would stand outside its section and the load would end
  // with an error.
  EXPECT_EQ(err_, "");
  EXPECT_EQ(db_.rows("SELECT codice_fermata FROM tpl_fermate ORDER BY 1"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(StopsAndCalendar, SectionNestedInOneOfItsKindIsIgnored) {
  // The inner start is ignored: its items fail, and its end neither commits
  // nor closes the outer section, which commits only at its own end.
  const std::string a = "<Fmt code=\"A\" name=\"a\" ubic=\"\" x=\"1\" y=\"1\"/>";
  const std::string b = "<Fmt code=\"B\" name=\"b\" ubic=\"\" x=\"1\" y=\"1\"/>";
  const std::string whole = doc("<Fermate>" + a + "<Fermate></Fermate>" + b + "</Fermate>");
  // Each case gives the document, the load's result, the exact error text and the stops left after
  // any open transaction is rolled back. The expected column 63 follows from the 62 characters
  // before the inner item: 9 for the outer start tag, 44 for stop A and 9 for the inner start tag.
  const struct {
    const char* what;
    std::string xml;
    int result;
    std::string err;
    std::vector<std::string> stops;
  } cases[] = {
      {"empty inner section", whole, 1, "", {"A", "B"}},
      {"item in the inner section", doc("<Fermate>" + a + "<Fermate>" + b + "</Fermate></Fermate>"), 0,
       "invalid XML\nriga 3, colonna 63: Fmt in una sezione Fermate dentro un'altra\n", {}},
      {"document cut after the inner end", whole.substr(0, whole.find(b)), 0, "no element found at line 3\n", {}},
      {"inner section in capitals", doc("<Fermate>" + a + "<FERMATE></FERMATE>" + b + "</Fermate>"), 1, "", {"A", "B"}},
  };
  // A failed load can leave its transaction open, so the cases cannot share a connection; each one
  // sets up its own database.
  for (const auto& c : cases) {
    Db db;
    ASSERT_TRUE(db.setup());
    std::string out, err;
    EXPECT_EQ(db.load(c.xml, &out, &err), c.result) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    // Without the rollback this same connection would still see stop A, which was inserted but not
    // committed. The test on autocommit is needed because SQLite reports an error for a ROLLBACK
    // when no transaction is open.
    if (!sqlite3_get_autocommit(db)) db.exec("ROLLBACK");  // what closing the connection does
    EXPECT_EQ(db.rows("SELECT codice_fermata FROM tpl_fermate ORDER BY 1"), c.stops) << c.what;
  }
}

// The order of sections matters: a date needs its cadence to be stored already. The refusals do
// not make the load fail, and the result is still 1.
TEST_F(StopsAndCalendar, CalendarBeforeItsCadencesLoadsNothing) {
  ASSERT_EQ(load("<Calendario><Kal data=\"01/01/2010\" code=\"FER\" note=\"\"/>"
                 "<Kal data=\"02/01/2010\" code=\"FER\" note=\"\"/></Calendario>"
                 "<Cadenze><Cad code=\"FER\" name=\"Feriale\"/></Cadenze>"),
            1);
  // Each date is refused with its own message.
  EXPECT_EQ(err_, kFkError + kFkError);
  EXPECT_EQ(db_.integer("SELECT count(*) FROM tpl_calendario"), 0);
  // The cadence that follows is stored as usual, but the dates refused earlier are not tried
  // again.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM tpl_cadenze"), 1);
}

}  // namespace
}  // namespace vetrix::test
