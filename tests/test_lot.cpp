// The Lotto section: the header's lot, standard and company lines, trips and
// their periods, the ladder of enclosing codes, refused rows and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Parents the lot's rows refer to: two cadences, one route, two standard trips.
constexpr const char* kParents =
    "INSERT INTO tpl_cadenze (cadenza, denominazione) VALUES ('FER', 'Feriale'), ('FES', 'Festivo');"
    "INSERT INTO tpl_percorsi (codice_percorso, denominazione, lunghezza_metri) VALUES ('P1', 'Centro', 1200);"
    "INSERT INTO tpl_corse_standard (id_corsa_standard, codice_percorso, durata_minuti) "
    "VALUES (100, 'P1', 30), (101, 'P1', 35);";

// Expected once for each Lotto, so a document with two lots must print it twice. A document whose
// extra elements lie outside the lot still prints it once.
constexpr const char* kLotLine = "\talimentazione tavole TPL_CORSE / TPL_PERIODI ...\n";

// Builders for the elements of a lot, with fixed values where a test does not care.
std::string lot(const std::string& inner, const std::string& code = "2") {
  // The builders paste their arguments into the XML unescaped, so a value holding a quote, an
  // ampersand or an angle bracket must already be written as an entity.
  return "<Lotto code=\"" + code + "\" name=\"Bacino\">" + inner + "</Lotto>";
}
// kParents inserts no public body, so a code used here must already exist through setup or the
// document's header. Code 999 serves as the unknown one.
std::string ente(const std::string& code, const std::string& inner) {
  return "<Ente code=\"" + code + "\" name=\"Ente\">" + inner + "</Ente>";
}
// The name and denom built here come back in the message for a refused standard line: linea("L2")
// under body 999 is reported as "<L2><Linea L2><Centro> 999". Changing either text means changing
// that expectation too.
std::string linea(const std::string& sigla, const std::string& inner = "") {
  return "<Linea sigla=\"" + sigla + "\" name=\"Linea " + sigla + "\" denom=\"Centro\">" + inner + "</Linea>";
}
std::string az(const std::string& sigla, const std::string& inner = "") {
  return "<AzLinea sigla=\"" + sigla + "\">" + inner + "</AzLinea>";
}
// A Gestore 2 enclosing a Subappalto 3 enclosing `inner`.
std::string sub(const std::string& inner) {
  // Both elements are closed inside the result, so whatever a test appends after sub(...) lies
  // outside the operator and the subcontractor. The cases about operator -1 and about a trip
  // outside an AzLinea depend on that.
  return "<Gestore code=\"2\" name=\"G\"><Subappalto code=\"3\" name=\"S\">" + inner + "</Subappalto></Gestore>";
}
// The default idStd 100 is one of the standard trips in kParents, and passing 999 makes the row
// break its foreign key. The enteCode is fixed at 1 whatever Ente encloses the trip.
std::string corsa(const std::string& id, const std::string& inner = "", const std::string& id_std = "100") {
  return "<Corsa id=\"" + id + "\" v=\"A\" code=\"K\" idStd=\"" + id_std +
         "\" parte=\"08:00\" enteCode=\"1\" enteName=\"E\">" + inner + "</Corsa>";
}
// The end date is fixed, so tests tell the periods of one trip apart by their start. Dates are
// written day first and stored year first: 01/02/2010 is read back as 2010-02-01.
std::string periodo(const std::string& cadence = "FER", const std::string& start = "01/01/2010") {
  return "<Periodo inizio=\"" + start + "\" fine=\"30/06/2010\" code=\"" + cadence + "\" excl=\"N\"/>";
}
// One complete path down to a stored trip with one period.
const std::string kValidPath = ente("1", linea("L1", az("A1", sub(corsa("500", periodo())))));

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  // The space goes in only once something has been collected, so {"500", "502"} gives "500 502"
  // and an empty list gives an empty string, without a trailing blank.
  for (const auto& r : rows) s += (s.empty() ? "" : " ") + r;
  return s;
}

// Gives each test its own directory and a database with the parent rows in place. A test calls
// load() and then queries db_, which by that time is a new connection to the same file. The
// members' order matters: path_ is built from dir_, and db_, declared after both, is destroyed
// before the directory it lives in.
class LotTest : public testing::Test {
 protected:
  void SetUp() override { fresh_database(); }

  // A new database file, set up and holding the parents of the lot's rows.
  void fresh_database() {
    // The connection is closed before its file is deleted. On the first call there is neither a
    // connection nor a file, and both steps then do nothing.
    db_.reset();
    std::filesystem::remove(path_);
    db_ = std::make_unique<Db>(path_);
    // A failure here returns from this function only, leaving the parents out. When the call came
    // from SetUp, gtest then skips the test body.
    ASSERT_TRUE(db_->setup());
    db_->exec(kParents);
  }

  // Loads the document, then closes and reopens the database file, so that
  // the checks see only what was committed, as the user of the file does.
  int load(const std::string& xml) {
    // The table of refused rows compares both texts whole after each of its loads, so this call
    // has to replace what they held, not append to it.
    int rc = db_->load(xml, &out_, &err_);
    // Without this reset, the assignment below would open the second connection while the first
    // was still open, because the new object is built before the old one is released.
    db_.reset();
    db_ = std::make_unique<Db>(path_);
    return rc;
  }

  // The committed lot rows, by key, one list per table.
  std::string summary() const {
    // Sorting on the printed column makes the result independent of insertion order, so the
    // expected strings can be compared whole. A table without rows leaves just its label, as in
    // "trips: ; periods: ".
    return "lines: " + joined(db_->rows("SELECT sigla_linea || '/' || id_ente FROM tpl_linee_standard ORDER BY 1")) +
           "; company: " + joined(db_->rows("SELECT codice_linea_aziendale FROM tpl_linee_aziendali ORDER BY 1")) +
           "; trips: " + joined(db_->rows("SELECT id_corsa FROM tpl_corse ORDER BY 1")) + "; periods: " +
           joined(db_->rows("SELECT id_corsa || '/' || cadenza || '/' || data_inizio FROM tpl_periodi ORDER BY 1"));
  }

  TempDir dir_;
  std::string path_ = dir_.file("lot.sqlite");
  std::unique_ptr<Db> db_;
  std::string out_, err_;
};

// The body mixes regular values with edge cases. An empty trip code becomes NULL, and 24:30 is
// kept as 1470 minutes, past the end of the day. The end date 2010-12-31, not written day first,
// is stored as 0000-00-00. The excl flag is case-sensitive: S and Si give 1, N and s give 0.
TEST_F(LotTest, StoresLinesTripsAndPeriodsOfEachLot) {
  const std::string body =
      "<Lotto code=\"2\" name=\"Bacino di Orsengo\">"
      "<Ente code=\"1\" name=\"Sant'Anselmo\">"
      "<Linea sigla=\"L1\" name=\"Linea uno\" denom=\"Centro - Stazione\">"
      "<AzLinea sigla=\"A1\"><Gestore code=\"2\" name=\"Bellotti\"><Subappalto code=\"3\" name=\"Pinzauti\">"
      "<Corsa id=\"500\" v=\"A\" code=\"\" idStd=\"100\" parte=\"07:05\" enteCode=\"4\" enteName=\"Altro\">"
      "<Periodo inizio=\"01/01/2010\" fine=\"30/06/2010\" code=\"FER\" excl=\"N\"/>"
      "<Periodo inizio=\"01/07/2010\" fine=\"2010-12-31\" code=\"FES\" excl=\"S\"/>"
      "</Corsa>"
      "<Corsa id=\"501\" v=\"R\" code=\"K501\" idStd=\"101\" parte=\"24:30\" enteCode=\"1\" enteName=\"E\">"
      "<Periodo inizio=\"01/01/2010\" fine=\"31/01/2010\" code=\"FER\" excl=\"Si\"/>"
      "<Periodo inizio=\"01/02/2010\" fine=\"28/02/2010\" code=\"FER\" excl=\"s\"/>"
      "</Corsa>"
      "</Subappalto></Gestore></AzLinea></Linea></Ente></Lotto>"
      "<Lotto code=\"3\" name=\"Sorbanico\">"
      "<Ente code=\"5\" name=\"Villa\"><Linea sigla=\"L1\" name=\"Linea cinque\" denom=\"Borgo\">"
      "<AzLinea sigla=\"A2\"><Gestore code=\"4\" name=\"G\"><Subappalto code=\"0\" name=\"nessuno\">"
      "<Corsa id=\"600\" v=\"A\" code=\"K600\" idStd=\"100\" parte=\"00:00\" enteCode=\"7\" enteName=\"E\"/>"
      "</Subappalto></Gestore></AzLinea></Linea></Ente></Lotto>";
  ASSERT_EQ(load(doc(body)), 1) << err_;
  EXPECT_EQ(out_, kHeaderLine + kLotLine + kLotLine);
  EXPECT_EQ(err_, "");
  // Both lots write to the same single row, so the code of the last one, 3, is what remains.
  EXPECT_EQ(db_->rows("SELECT id_lotto FROM tpl_comunicazione"), std::vector<std::string>{"3"});
  // L1 appears under bodies 1 and 5 and both rows are kept: a standard line is identified by its
  // code together with its public body.
  EXPECT_EQ(db_->rows("SELECT sigla_linea, id_ente, denominazione, descrizione_percorso FROM tpl_linee_standard "
                      "ORDER BY id_ente"),
            (std::vector<std::string>{"L1|1|Linea uno|Centro - Stazione", "L1|5|Linea cinque|Borgo"}));
  // A2 must point to the L1 of body 5, not to the one the first lot stored under body 1.
  EXPECT_EQ(db_->rows("SELECT codice_linea_aziendale, sigla_linea, id_ente FROM tpl_linee_aziendali ORDER BY 1"),
            (std::vector<std::string>{"A1|L1|1", "A2|L1|5"}));
  // The trip's public body is its enteCode; safe_id starts again at 1 in the second lot.
  EXPECT_EQ(db_->rows("SELECT id_corsa, safe_id, codice_corsa_aziendale, codice_linea_aziendale, verso, "
                      "id_corsa_standard, partenza_minuti, id_azienda_gestione, id_azienda_subappalto, id_ente "
                      "FROM tpl_corse ORDER BY id_corsa"),
            (std::vector<std::string>{"500|1|NULL|A1|A|100|425|2|3|4", "501|2|K501|A1|R|101|1470|2|3|1",
                                      "600|1|K600|A2|A|100|0|4|0|7"}));
  EXPECT_EQ(db_->rows("SELECT id_corsa, data_inizio, data_fine, cadenza, periodo_esclusione FROM tpl_periodi "
                      "ORDER BY id_corsa, data_inizio"),
            (std::vector<std::string>{"500|2010-01-01|2010-06-30|FER|0", "500|2010-07-01|0000-00-00|FES|1",
                                      "501|2010-01-01|2010-01-31|FER|1", "501|2010-02-01|2010-02-28|FER|0"}));
}

// The last case shows that a non-digit ends the minutes: 12:3x is 12 * 60 + 3 = 723, not 750. In
// 07x05 the separator is replaced and the result is still 7 * 60 + 5 = 425.
TEST_F(LotTest, DepartureIsHoursTimesSixtyPlusMinutes) {
  // Bytes 0-1 are the hours, bytes 3-4 the minutes; byte 2 is not examined.
  const struct {
    const char* parte;
    int minutes;
  } kCases[] = {{"07:05", 425}, {"24:30", 1470}, {"07x05", 425}, {"12:3x", 723}};
  std::string trips;
  // The trips get ids 500 to 503 in table order, which is how the checks below find the case for
  // each row. The bound in both loops must follow the size of kCases.
  for (int i = 0; i < 4; ++i)
    trips += "<Corsa id=\"" + std::to_string(500 + i) + "\" v=\"A\" code=\"K\" idStd=\"100\" parte=\"" +
             kCases[i].parte + "\" enteCode=\"1\" enteName=\"E\"/>";
  ASSERT_EQ(load(doc(lot(ente("1", linea("L1", az("A1", sub(trips))))))), 1) << err_;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(db_->integer("SELECT partenza_minuti FROM tpl_corse WHERE id_corsa = " + std::to_string(500 + i)),
              kCases[i].minutes)
        << kCases[i].parte;
}

// Rows refused by the database: each is left out alone, the parse goes on,
// and the rows stored before and after it are committed with the lot.
TEST_F(LotTest, RefusedRowsAreLeftOutAlone) {
  // The foreign key message is the same whichever row was refused, so the rows expected in each
  // case are what show which one was left out.
  const std::string& fk = kFkError;
  // Each case but the last has exactly one refused row, and so one SQL error line. Refused rows
  // have no children, which would be refused in turn, except for the repeated company line: its
  // trip 500 is stored because the first A1 already provides the parent.
  const struct {
    const char* name;
    std::string body;
    std::string err;
    // Must match the text of summary() exactly, including the blank after the last label when
    // there are no periods.
    std::string rows;
  } kCases[] = {
      {"trip after its Subappalto ended has subcontractor -1",
       lot(ente("1", linea("L1", az("A1", "<Gestore code=\"2\" name=\"G\"><Subappalto code=\"3\" name=\"S\">" +
                                              corsa("500") + "</Subappalto>" + corsa("501") +
                                              "<Subappalto code=\"3\" name=\"S\">" + corsa("502") +
                                              "</Subappalto></Gestore>")))),
       fk, "lines: L1/1; company: A1; trips: 500 502; periods: "},
      {"trip after its Gestore ended has operator -1",
       lot(ente("1", linea("L1", az("A1", sub(corsa("500")) + "<Subappalto code=\"3\" name=\"S\">" + corsa("501") +
                                              "</Subappalto>")))),
       fk, "lines: L1/1; company: A1; trips: 500; periods: "},
      {"period outside a Corsa has trip -1",
       lot(ente("1", linea("L1", az("A1", sub(corsa("500", periodo("FER", "01/01/2010")) +
                                              periodo("FER", "01/02/2010") +
                                              corsa("501", periodo("FER", "01/03/2010"))))))),
       fk, "lines: L1/1; company: A1; trips: 500 501; periods: 500/FER/2010-01-01 501/FER/2010-03-01"},
      {"standard line of an unknown public body",
       lot(ente("1", linea("L1")) + ente("999", linea("L2")) + ente("1", linea("L3"))),
       "<L2><Linea L2><Centro> 999\n" + fk, "lines: L1/1 L3/1; company: ; trips: ; periods: "},
      {"company line repeated",
       lot(ente("1", linea("L1", az("A1") + az("A1", sub(corsa("500"))) + az("A2")) + linea("L2"))),
       "SQL error: UNIQUE constraint failed: tpl_linee_aziendali.codice_linea_aziendale\n",
       "lines: L1/1 L2/1; company: A1 A2; trips: 500; periods: "},
      {"trip of an unknown standard trip",
       lot(ente("1", linea("L1", az("A1", sub(corsa("500", periodo()) + corsa("501", "", "999") + corsa("502")))) +
                         linea("L2", az("A2")))),
       fk, "lines: L1/1 L2/1; company: A1 A2; trips: 500 502; periods: 500/FER/2010-01-01"},
      {"period of an unknown cadence",
       lot(ente("1", linea("L1", az("A1", sub(corsa("500", periodo("FER") + periodo("XXX", "01/02/2010") +
                                                                periodo("FES", "01/03/2010")) +
                                              corsa("501", periodo("FES"))))))),
       fk,
       "lines: L1/1; company: A1; trips: 500 501; periods: 500/FER/2010-01-01 500/FES/2010-03-01 "
       "501/FES/2010-01-01"},
      {"company line outside a Linea has no line code",
       lot(ente("1", linea("L1", az("A1")) + az("A2") + linea("L2", az("A3")))),
       "SQL error: NOT NULL constraint failed: tpl_linee_aziendali.sigla_linea\n",
       "lines: L1/1 L2/1; company: A1 A3; trips: ; periods: "},
      {"trip outside an AzLinea has no company line code",
       lot(ente("1", linea("L1", az("A1", sub(corsa("500"))) + sub(corsa("501")) + az("A2", sub(corsa("502")))))),
       "SQL error: NOT NULL constraint failed: tpl_corse.codice_linea_aziendale\n",
       "lines: L1/1; company: A1 A2; trips: 500 502; periods: "},
      {"elements outside a Lotto are ignored",
       ente("1", linea("L8", az("A8", sub(corsa("800", periodo()))))) + lot(kValidPath) +
           ente("1", linea("L9", az("A9", sub(corsa("900", periodo()))))) + periodo(),
       "", "lines: L1/1; company: A1; trips: 500; periods: 500/FER/2010-01-01"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each load commits its rows and the cases reuse codes such as A1 and 500, so without a new
    // database the next case would fail on duplicates.
    fresh_database();
    // A refused row does not make the load fail: the result is 1 here, as it is for a document
    // stored in full.
    EXPECT_EQ(load(doc(c.body)), 1);
    EXPECT_EQ(out_, kHeaderLine + kLotLine);
    EXPECT_EQ(err_, c.err);
    EXPECT_EQ(summary(), c.rows);
  }
}

}  // namespace
}  // namespace vetrix::test
