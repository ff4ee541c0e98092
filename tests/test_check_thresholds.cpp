// The plausibility checks judge by their named thresholds and the Italy box:
// rows planted just inside and just outside each limit, placed from the
// constants themselves, so that a query or a comparison that kept a number
// of its own would disagree with them.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
}  // namespace vetrix::test
