// Service-day expansion: every trip's running dates, from its inclusion and
// exclusion periods and the calendar dates of their cadences, into tpl_giorni.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/db.hpp"
#include "derive/derive.hpp"
#include "derive/stage.hpp"
#include "report/progress.hpp"

namespace vetrix::derive {

namespace {
constexpr const char* kInsertDay = "INSERT OR IGNORE INTO tpl_giorni (id_corsa, data) VALUES (?, ?)";
constexpr const char* kDeleteDay = "DELETE FROM tpl_giorni WHERE id_corsa = ? AND data = ?";
constexpr const char* kIncludedDays =
    "SELECT a.data FROM tpl_calendario AS a, tpl_periodi AS b WHERE b.id_corsa = ? AND a.cadenza = b.cadenza "
    "AND a.data >= b.data_inizio AND a.data <= b.data_fine AND b.periodo_esclusione = 0 ORDER BY a.data";
constexpr const char* kExcludedDays =
    "SELECT a.data FROM tpl_calendario AS a, tpl_periodi AS b WHERE b.id_corsa = ? AND a.cadenza = b.cadenza "
    "AND a.data >= b.data_inizio AND a.data <= b.data_fine AND b.periodo_esclusione <> 0 ORDER BY a.data";
constexpr const char* kTrips = "SELECT id_corsa FROM tpl_corse ORDER BY id_corsa";

// Runs `day_query` for `trip` and `write` (insert or delete) for every date it
// returns. A failed step prints its message and ends this call; false then.
bool apply_period_days(int trip, db::Statement& write, db::Statement& day_query) {
  day_query.rebind();
  day_query.integer(1, trip);
  std::string date;
  bool written = true;
  const bool read = day_query.each_row([&](const db::Row& row) {
    date.assign(row.text(0));
    write.rebind();
    write.integer(1, trip);
    write.text(2, date);
    return written = write.execute();
  });
  return read && written;
}


// Prepares the four statements and expands every trip: inclusions first, then
// exclusions, so that an exclusion always wins. False when the stage must end
// without committing; the statements and the trip list are released on return.
Outcome expand_all_trips(sqlite3* db) {
  db::Statement insert_day, delete_day, included_days, excluded_days;
  if (!insert_day.prepare(db, kInsertDay) || !delete_day.prepare(db, kDeleteDay) ||
      !included_days.prepare(db, kIncludedDays) || !excluded_days.prepare(db, kExcludedDays))
    return Outcome::failed;
  // Read whole before any write, so that no cursor on tpl_corse stays open.
  db::Table trips;
  if (!trips.query(db, kTrips)) return Outcome::failed;
  Outcome outcome = Outcome::done;
  for (int row = 0; row < trips.rows(); ++row) {
    report::progress::step("giorni di servizio: corse", row, trips.rows());
    const char* id = trips.at(row, 0);
    int trip = id ? std::atoi(id) : 0;
    for (bool included : {true, false}) {
      if (included ? apply_period_days(trip, insert_day, included_days)
                   : apply_period_days(trip, delete_day, excluded_days))
        continue;
      if (db::writing_must_stop(db, true)) return Outcome::failed;
      outcome = Outcome::incomplete;
    }
  }
  return outcome;
}
}  // namespace

bool expand_service_days(sqlite3* db) {
  return run_in_transaction(db, "\talimentazione tavola TPL_GIORNI ...\n", expand_all_trips);
}

}  // namespace vetrix::derive
