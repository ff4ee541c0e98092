// The plausibility checks judge by their named thresholds and the Italy box:
// rows planted just inside and just outside each limit, placed from the
// constants themselves, so that a query or a comparison that kept a number
// of its own would disagree with them. Every finding, from a query or from
// the C++ that stands in for one, is worded and coded as the catalogue says.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "context/messages.hpp"
#include "derive/checks.hpp"
#include "geo/wgs84.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

std::string num(double value) { return std::to_string(value); }

std::string point(double x, double y) { return "MakePoint(" + num(x) + ", " + num(y) + ", 3003)"; }

std::string degrees(double longitude, double latitude) {
  return "ST_Transform(MakePoint(" + num(longitude) + ", " + num(latitude) + ", 4326), 3003)";
}

TEST(CheckThresholds, EachLimitParts) {
  Db db;
  ASSERT_TRUE(db.setup());
  constexpr double x0 = 1500000, y0 = 4600000;  // central Italy in Monte Mario zone 1
  const std::string route_line = "MakeLine(" + point(x0, y0) + ", " + point(x0 + 10000, y0) + ")";
  const double far = derive::kFarFromRouteMetres;
  db.exec("INSERT INTO tpl_fermate VALUES ('NEAR', 'n', NULL, " + point(x0 + 5000, y0 + far - 1) + "), ('FAR', 'f', "
          "NULL, " + point(x0 + 5000, y0 + far + 1) + ")");
  const geo::DegreeBox& italy = geo::kItaly;
  db.exec("INSERT INTO tpl_fermate VALUES ('IN_W', 'i', NULL, " + degrees(italy.min_longitude + 0.01, 42) +
          "), ('OUT_W', 'o', NULL, " + degrees(italy.min_longitude - 0.01, 42) + "), ('IN_N', 'i', NULL, " +
          degrees(12, italy.max_latitude - 0.01) + "), ('OUT_N', 'o', NULL, " + degrees(12, italy.max_latitude + 0.01) +
          ")");
  db.exec("INSERT INTO tpl_percorsi VALUES ('R', NULL, 10000, " + route_line + ")");

  // One minute between the stops, one more for the plan's rounding.
  const double fastest = derive::kTopSpeedKmh * 2 / 60 * 1000;
  db.exec("INSERT INTO tpl_corse_standard VALUES (1, 'R', 2), (2, 'R', 2), (3, 'R', 2)");
  db.exec("INSERT INTO tpl_corse_standard_orari VALUES "
          "(1, 1, 0, 'NEAR', 0, 0, 1, 0, 0), (1, 2, 100, 'FAR', 5, 5, 1, 0, 0), "
          "(2, 1, 0, 'NEAR', 0, 0, 1, 0, 0), (2, 2, " + num(fastest + 10) + ", 'FAR', 1, 1, 1, 0, 0), "
          "(3, 1, 0, 'NEAR', 0, 0, 1, 0, 0), (3, 2, " + num(fastest - 10) + ", 'FAR', 1, 1, 1, 0, 0)");

  // Two routes of two road sections each, the second beginning past the
  // first's end by a little more and a little less than the gap allowed.
  const double gap = derive::kGapMetres;
  const auto section = [&](int id, double from, double to) {
    return "(" + std::to_string(id) + ", 'NEAR', 'FAR', " + num(to - from) + ", MakeLine(" + point(x0 + from, y0) +
           ", " + point(x0 + to, y0) + "))";
  };
  db.exec("INSERT INTO tpl_tratte VALUES " + section(1, 0, 1000) + ", " + section(2, 1000 + gap + 0.5, 2000) + ", " +
          section(3, 1000 + gap - 0.5, 2000));
  db.exec("INSERT INTO tpl_percorsi VALUES ('WIDE', NULL, 2000, NULL), ('NARROW', NULL, 2000, NULL)");
  db.exec("INSERT INTO tpl_percorsi_tratte VALUES ('WIDE', 1, 1), ('WIDE', 2, 2), ('NARROW', 1, 1), ('NARROW', 2, 3)");

  std::set<std::string> found;
  for (const derive::Finding& f : derive::find_implausibilities(db.context()))
    found.insert(std::string(f.table) + " " + f.key);
  const struct {
    const char* finding;
    bool expected;
  } kCases[] = {
      {"tpl_fermate code=FAR", true},
      {"tpl_fermate code=NEAR", false},
      {"tpl_corse_standard_orari id=2 sub=2", true},
      {"tpl_corse_standard_orari id=3 sub=2", false},
      {"tpl_percorsi_tratte route=WIDE sub=2", true},
      {"tpl_percorsi_tratte route=NARROW sub=2", false},
      {"tpl_fermate code=OUT_W", true},
      {"tpl_fermate code=IN_W", false},
      {"tpl_fermate code=OUT_N", true},
      {"tpl_fermate code=IN_N", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(found.count(c.finding), c.expected ? 1u : 0u) << c.finding;
}

// What a catalogue format writes, as a pattern: its numbers as digits (with
// as many decimals as it asks), its texts as anything.
std::regex pattern_of(const char* format) {
  std::string re;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      if (std::strchr(".^$|()[]{}*+?\\", *p)) re += '\\';
      re += *p;
      continue;
    }
    ++p;
    int decimals = -1;
    if (*p == '.') {
      decimals = p[1] - '0';
      p += 2;
    }
    while (*p == 'l') ++p;
    if (*p == 's') re += ".*";
    else if (*p == 'd') re += "-?[0-9]+";
    else if (*p == 'f') re += "-?[0-9]+" + (decimals > 0 ? "\\.[0-9]{" + std::to_string(decimals) + "}" : std::string());
    else ADD_FAILURE() << "a conversion the checks do not use: " << format;
  }
  return std::regex(re);
}

// The example with every kind of implausibility planted. Each finding's code
// is the one the catalogue gives its text, and its text is the catalogue's
// format filled in; every text of the checks is found. Then, with values of
// types only a query judges (a text among the minutes, a stop whose geometry
// is no point), the speed and box checks fall back on their queries, which
// word and code their rows the same way.
TEST(CheckThresholds, FindingsAreWordedAndCodedByTheCatalogue) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  ASSERT_EQ(run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", path}).status, 0);
  Db db(path);
  db.exec("UPDATE tpl_corse_standard_orari SET arrivo_minuti = sub * 2 - 5 * ((id_corsa_standard + sub) % 5 = 0), "
          "progressiva_metri = sub * 3000 + ((id_corsa_standard * 31 + sub * 977) % 7) * 1500.0");
  db.exec("UPDATE tpl_corse_standard_orari SET partenza_minuti = arrivo_minuti + sub % 2");
  db.exec("UPDATE tpl_fermate SET geometry = MakePoint(0, 0, 3003) WHERE rowid = 3");
  db.exec("UPDATE tpl_fermate SET geometry = MakePoint(4528290.5, 5038190, 3003) WHERE rowid = 4");
  db.exec("UPDATE tpl_tratte SET geometry = ST_Translate(geometry, 40 * (id_tratta % 2), 0, 0)");
  db.exec("DELETE FROM tpl_giorni WHERE id_corsa = (SELECT min(id_corsa) FROM tpl_corse)");
  db.exec("UPDATE tpl_periodi SET data_inizio = '1990-01-01', data_fine = '1990-02-01' WHERE rowid = 1");
  db.exec("CREATE TEMP TABLE twin AS SELECT * FROM tpl_corse WHERE id_corsa = (SELECT max(id_corsa) FROM tpl_corse)");
  db.exec("CREATE TEMP TABLE twin_days AS SELECT * FROM tpl_giorni WHERE id_corsa = (SELECT id_corsa FROM twin)");
  db.exec("UPDATE twin SET id_corsa = id_corsa + 1000000");
  db.exec("UPDATE twin_days SET id_corsa = id_corsa + 1000000");
  db.exec("INSERT INTO tpl_corse SELECT * FROM twin");
  db.exec("INSERT INTO tpl_giorni SELECT * FROM twin_days");

  struct Words {
    const char* name;
    diag::Problem id;
  };
  const Words kChecks[] = {
#define CHECK_WORDS(name, code, text) {#name, diag::Problem::name},
      VETRIX_REPORT_ROWS(CHECK_WORDS)
#undef CHECK_WORDS
  };
  // Which catalogue texts the findings were, by name; a finding that is none fails.
  const auto judge = [&](const std::vector<derive::Finding>& findings) {
    std::map<std::string, long> found;
    for (const derive::Finding& f : findings) {
      const char* worded = nullptr;
      for (const Words& w : kChecks)
        if (std::strncmp(w.name, "check_", 6) == 0 && f.code == diag::code_of(w.id) &&
            std::regex_match(f.problem, pattern_of(diag::text_of(w.id))))
          worded = w.name;
      EXPECT_NE(worded, nullptr) << f.code << ": " << f.problem;
      if (worded) ++found[worded];
    }
    return found;
  };
  const std::map<std::string, long> found = judge(derive::find_implausibilities(db.context()));
  for (const Words& w : kChecks) {
    if (std::strncmp(w.name, "check_", 6) == 0) {
      EXPECT_GT(found.count(w.name), 0u) << w.name;
    }
  }

  db.exec("UPDATE tpl_corse_standard_orari SET arrivo_minuti = 'x' WHERE rowid = 5");
  db.exec("SELECT DiscardGeometryColumn('tpl_fermate', 'geometry')");
  db.exec("UPDATE tpl_fermate SET geometry = zeroblob(8) WHERE rowid = 5");
  const std::map<std::string, long> queried = judge(derive::find_implausibilities(db.context()));
  for (const char* name : {"check_too_fast", "check_too_fast_one", "check_backwards", "check_outside_italy",
                           "check_point_zero"})
    EXPECT_GT(queried.count(name), 0u) << name;
}

}  // namespace
}  // namespace vetrix::test
