// The pass over the trips that feeds both published plans, on a plan of more
// trips than one chunk of service days holds, with malformed dates on either
// side of a chunk's edge and a trip whose every date is malformed: read from
// the database file (the service days come from worker connections) and from
// an in-memory copy of it (read on the caller's connection), it visits the
// same trips, each planned on the well-formed dates of its own tpl_giorni
// rows, and counts the malformed ones once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "calendar/calendar.hpp"
#include "export/plan_source.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using exporter::plan::StopTime;
using exporter::plan::Trip;
using exporter::plan::TripPlan;

struct Visit {
  long long trip;
  std::vector<int> regular, copies;
  bool operator==(const Visit& o) const { return trip == o.trip && regular == o.regular && copies == o.copies; }
};

Visit visit_of(long long trip, const TripPlan& plan) {
  Visit v{trip, plan.regular, {}};
  for (const auto& copy : plan.copies) v.copies.push_back(copy.plan_day);
  return v;
}

struct Pass {
  std::vector<Visit> visits;
  long long bad_dates = 0;
};

Pass run_pass(Db& db) {
  Pass got;
  exporter::plan::Stops stops;
  Printed printed;
  EXPECT_TRUE(capture(printed, [&] {
    exporter::plan::TripPass pass(db.context().connection, db.context().diag, stops);
    const bool ok = stops.find_excluded(db.context().connection) &&
                    pass.run([&](const Trip& trip, const std::vector<StopTime>&, const TripPlan& plan) {
                      got.visits.push_back(visit_of(trip.id, plan));
                      return true;
                    });
    got.bad_dates = pass.bad_dates();
    return ok;
  })) << printed.err;
  return got;
}

TEST(PlanSource, ChunkedServiceDaysGiveEachTripItsOwnDatesOnFileAndInMemory) {
  TempDir dir;
  const std::string path = dir.file("plan.sqlite");
  ASSERT_EQ(run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", path}).status, 0);
  {
    // The example's 50 trips twelve more times over (650: three chunks of
    // 256), each copy with the dates of its original.
    Db db(path);
    db.exec("CREATE TEMP TABLE original AS SELECT * FROM tpl_corse");
    for (int k = 1; k <= 12; ++k) {
      const std::string offset = std::to_string(k * 100000);
      db.exec("UPDATE original SET id_corsa = id_corsa + 100000");
      db.exec("INSERT INTO tpl_corse SELECT * FROM original");
      db.exec("INSERT INTO tpl_giorni SELECT id_corsa + " + offset + ", data FROM tpl_giorni WHERE id_corsa < 100000");
    }
    ASSERT_EQ(db.integer("SELECT count(*) FROM tpl_corse"), 650);
    // The last trip of the first chunk and the first of the second gain a
    // malformed date each; a trip of the third keeps only malformed ones.
    const auto nth = [&](int n) {
      return std::to_string(db.integer("SELECT id_corsa FROM tpl_corse ORDER BY id_corsa LIMIT 1 OFFSET " +
                                       std::to_string(n)));
    };
    db.exec("INSERT INTO tpl_giorni VALUES (" + nth(255) + ", '2026-02-30')");
    db.exec("INSERT INTO tpl_giorni VALUES (" + nth(256) + ", '0000-00-00')");
    db.exec("DELETE FROM tpl_giorni WHERE id_corsa = " + nth(600));
    db.exec("INSERT INTO tpl_giorni VALUES (" + nth(600) + ", '2026-13-01'), (" + nth(600) + ", 'x')");
  }

  Db file(path);
  Db memory;
  sqlite3_backup* copy = sqlite3_backup_init(memory, "main", file, "main");
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(sqlite3_backup_step(copy, -1), SQLITE_DONE);
  ASSERT_EQ(sqlite3_backup_finish(copy), SQLITE_OK);
  ASSERT_STREQ(sqlite3_db_filename(memory, "main"), "");

  const Pass on_file = run_pass(file), in_memory = run_pass(memory);
  EXPECT_EQ(on_file.bad_dates, 4);
  EXPECT_EQ(in_memory.bad_dates, 4);
  ASSERT_EQ(on_file.visits.size(), 649u);
  EXPECT_TRUE(on_file.visits == in_memory.visits);

  // Each visit is its trip planned on the dates its own rows give, read here
  // one trip at a time.
  db::Statement dates;
  ASSERT_TRUE(dates.prepare(file, "SELECT data FROM tpl_giorni WHERE id_corsa = ? ORDER BY data"));
  long long last = -1;
  for (const Visit& v : on_file.visits) {
    SCOPED_TRACE("trip " + std::to_string(v.trip));
    EXPECT_GT(v.trip, last);
    last = v.trip;
    std::vector<int> days;
    dates.rebind();
    dates.integer64(1, v.trip);
    ASSERT_TRUE(dates.each_row([&](const db::Row& row) {
      int day;
      if (calendar::parse_iso_date(row.text(0).data(), static_cast<int>(row.text(0).size()), day))
        days.push_back(day);
    }));
    std::vector<int> visited = v.regular;
    visited.insert(visited.end(), v.copies.begin(), v.copies.end());
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, days);
  }
}

}  // namespace
}  // namespace vetrix::test
