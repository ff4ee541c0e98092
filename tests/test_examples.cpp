// The two example documents, one per level, of one network: each converts
// completely, and the route lines rebuilt from the sections of the level-2
// document are exactly the lines the level-1 document carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Rows per table, as the examples' own checker counts their elements; the
// service days as it works them out from periods and calendar.
const std::map<std::string, long long> kRows = {
    {"tpl_comunicazione", 1}, {"tpl_fermate", 32},        {"tpl_rivendite", 5},
    {"tpl_cadenze", 4},       {"tpl_calendario", 568},    {"tpl_percorsi", 9},
    {"tpl_corse_standard", 20}, {"tpl_corse_standard_orari", 162}, {"tpl_linee_standard", 4},
    {"tpl_linee_aziendali", 4}, {"tpl_corse", 50},        {"tpl_periodi", 86},
    {"tpl_giorni", 11422}};

class Examples : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (int level : {1, 2})
      results_[level] =
          run_vetrix({"-x", source_path("examples/valdora-level" + std::to_string(level) + ".xml"), "-d", db(level)});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string db(int level) { return dir_->file("level" + std::to_string(level) + ".sqlite"); }
  static TempDir* dir_;
  static std::map<int, RunResult> results_;
};
TempDir* Examples::dir_ = nullptr;
std::map<int, RunResult> Examples::results_;

TEST_F(Examples, EveryElementBecomesItsRow) {
  for (int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const RunResult& r = results_[level];
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata\n\n"), std::string::npos);
    Db check(db(level));
    for (const auto& [table, rows] : kRows) EXPECT_EQ(check.integer("SELECT count(*) FROM " + table), rows) << table;
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_tratte"), level == 2 ? 58 : 0);
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_percorsi_tratte"), level == 2 ? 61 : 0);
    EXPECT_EQ(check.integer("SELECT id_lotto FROM tpl_comunicazione"), 3);
  }
}

TEST_F(Examples, ViewsCoverEveryTrip) {
  for (int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Db check(db(level));
    // Every trip of the examples has a timetable and service days.
    EXPECT_EQ(check.integer("SELECT count(DISTINCT id_corsa) FROM tpl_orari_view"), 50);
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_orari_view"),
              check.integer("SELECT count(*) FROM tpl_corse c JOIN tpl_corse_standard_orari s "
                            "ON s.id_corsa_standard = c.id_corsa_standard"));
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_corse_view"), 50);
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_contratti_view"), 50);
    EXPECT_EQ(check.integer("SELECT sum(giorni_effettuazione) FROM tpl_contratti_view"), 11422);
  }
}

TEST_F(Examples, RebuiltRouteLinesEqualTheLevelOneLines) {
  Db two(db(2));
  two.exec("ATTACH DATABASE '" + db(1) + "' AS one");
  EXPECT_EQ(two.integer("SELECT count(*) FROM tpl_percorsi WHERE geometry IS NULL OR NumPoints(geometry) < 2"), 0);
  EXPECT_EQ(two.rows("SELECT p.codice_percorso FROM tpl_percorsi p JOIN one.tpl_percorsi q USING (codice_percorso) "
                     "WHERE p.geometry IS NOT q.geometry"),
            std::vector<std::string>{});
  EXPECT_EQ(two.integer("SELECT count(*) FROM tpl_percorsi p JOIN one.tpl_percorsi q USING (codice_percorso)"), 9);
}

// One planted fault in the level-2 example: the refused row is left out
// alone, and the rows that name it are refused one by one, each with its own
// message; every other row of the document is stored and the run completes.
// The clean example, converted beside it, says which rows must be missing.
TEST_F(Examples, PlantedFaultCostsOnlyTheRowsThatDependOnIt) {
  const std::string clean = read_file(source_path("examples/valdora-level2.xml"));
  const std::string stop_line = R"(<Fmt code="VD002" name="Via Cavour - Poste")";
  const std::string time_line = R"(<StdFmt sub="2" code="VD002")";
  ASSERT_NE(clean.find(stop_line), std::string::npos);
  ASSERT_NE(clean.find(time_line), std::string::npos);
  const struct {
    const char* what;
    std::string from, to;
    // Rows of the clean database that the faulty document must lose, per table.
    std::map<std::string, std::string> lost;
    long long stops, timetable_rows;
  } kCases[] = {
      {"second stop given the first stop's code", stop_line, R"(<Fmt code="VD001" name="Via Cavour - Poste")",
       {{"tpl_fermate", "SELECT codice_fermata FROM tpl_fermate WHERE codice_fermata = 'VD002'"},
        {"tpl_tratte", "SELECT id_tratta FROM tpl_tratte WHERE 'VD002' IN (codice_fermata_inizio, codice_fermata_fine)"},
        {"tpl_percorsi_tratte",
         "SELECT codice_percorso || '/' || sub FROM tpl_percorsi_tratte WHERE id_tratta IN (SELECT id_tratta FROM "
         "tpl_tratte WHERE 'VD002' IN (codice_fermata_inizio, codice_fermata_fine))"},
        {"tpl_corse_standard_orari",
         "SELECT id_corsa_standard || '/' || sub FROM tpl_corse_standard_orari WHERE codice_fermata = 'VD002'"}},
       31, 162 - 5},
      {"one StdFmt given an unknown stop code", time_line, R"(<StdFmt sub="2" code="XX999")",
       {{"tpl_corse_standard_orari",
         "SELECT id_corsa_standard || '/' || sub FROM tpl_corse_standard_orari WHERE codice_fermata = 'VD002' "
         "AND id_corsa_standard = (SELECT min(id_corsa_standard) FROM tpl_corse_standard_orari "
         "WHERE codice_fermata = 'VD002' AND sub = 2)"}},
       32, 161},
  };
  const std::map<std::string, std::string> kKeys = {
      {"tpl_fermate", "SELECT codice_fermata FROM tpl_fermate"},
      {"tpl_tratte", "SELECT id_tratta FROM tpl_tratte"},
      {"tpl_percorsi_tratte", "SELECT codice_percorso || '/' || sub FROM tpl_percorsi_tratte"},
      {"tpl_corse_standard_orari", "SELECT id_corsa_standard || '/' || sub FROM tpl_corse_standard_orari"},
      {"tpl_corse", "SELECT id_corsa FROM tpl_corse"},
      {"tpl_percorsi", "SELECT codice_percorso FROM tpl_percorsi"},
  };
  Db reference(db(2));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string faulty = clean;
    faulty.replace(faulty.find(c.from), c.from.size(), c.to);
    const std::string xml = dir_->file("faulty.xml"), out = dir_->file("faulty.sqlite");
    std::remove(out.c_str());
    write_file(xml, faulty);
    const RunResult r = run_vetrix({"-x", xml, "-d", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata\n\n"), std::string::npos);
    Db check(out);
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_fermate"), c.stops);
    EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_corse_standard_orari"), c.timetable_rows);
    std::size_t lost_rows = 0;
    for (const auto& [table, keys] : kKeys) {
      std::vector<std::string> expected = reference.rows(keys + " ORDER BY 1");
      if (auto it = c.lost.find(table); it != c.lost.end()) {
        const std::vector<std::string> lost = reference.rows(it->second + " ORDER BY 1");
        EXPECT_FALSE(lost.empty()) << table;
        lost_rows += lost.size();
        std::vector<std::string> kept;
        for (const std::string& k : expected)
          if (std::find(lost.begin(), lost.end(), k) == lost.end()) kept.push_back(k);
        expected = kept;
      }
      EXPECT_EQ(check.rows(keys + " ORDER BY 1"), expected) << table;
    }
    // One message per refused row, nothing else on standard error.
    std::size_t messages = 0;
    for (std::size_t at = 0; (at = r.err.find("SQL error: ", at)) != std::string::npos; ++at) ++messages;
    EXPECT_EQ(messages, lost_rows);
    EXPECT_EQ(r.err.find("invalid XML"), std::string::npos);
  }
}

}  // namespace
}  // namespace vetrix::test
