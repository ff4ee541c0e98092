// The two example documents, one per level, of one network: each converts
// completely, and the route lines rebuilt from the sections of the level-2
// document are exactly the lines the level-1 document carries.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vetrix::test
