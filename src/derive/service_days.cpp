// Service-day expansion: every trip's running dates, from its inclusion and
// exclusion periods and the calendar dates of their cadences, into tpl_giorni.
//
// The calendar is read once; the periods are read in trip order and each
// trip's dates are computed in memory: the distinct dates its inclusion
// periods cover, minus those its exclusion periods cover. All rows then go
// in through one INSERT … SELECT over a virtual table that yields them, with
// the date index dropped before and rebuilt once after.
//
// The rows and their rowids are those of the plain per-trip sequence (insert
// each distinct inclusion date in date order, then delete the exclusions):
// a trip's dates take the rowids after the largest one left by the trips
// before it, and its excluded dates leave gaps. Values are compared as
// SQLite compares these columns: by storage class first (numbers, then
// texts, then BLOBs), texts byte by byte, bounds inclusive, NULL matching
// nothing, an exclusion flag counting as an inclusion only when it equals 0.
//
// Three kinds of database fall outside what the computed expansion
// reproduces, and get the per-trip queries instead: a trip id outside 32
// bits (the trip is read into an int), a calendar date stored as a REAL or a
// BLOB (written back through its text form, which SQLite may turn into
// another value), and a tpl_giorni that is not empty when the stage starts.
//
// All or nothing: when a write fails, its message is printed and the stage
// fails, so that its transaction is rolled back and tpl_giorni stays as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "db/row_source.hpp"
#include "derive/derive.hpp"
#include "derive/stage.hpp"
#include "report/progress.hpp"

namespace vetrix::derive {

namespace {

constexpr const char* kProgress = "giorni di servizio: corse";
constexpr const char* kSourceName = "vetrix_service_days";
constexpr const char* kFill =
    "INSERT INTO tpl_giorni (rowid, id_corsa, data) SELECT row_id, id_corsa, data FROM vetrix_service_days";
constexpr const char* kCalendar = "SELECT data, cadenza FROM tpl_calendario";
constexpr const char* kPeriods =
    "SELECT id_corsa, data_inizio, data_fine, cadenza, periodo_esclusione FROM tpl_periodi ORDER BY id_corsa";
constexpr const char* kTripRange = "SELECT count(*), min(id_corsa), max(id_corsa) FROM tpl_corse";
constexpr const char* kTrips = "SELECT id_corsa FROM tpl_corse ORDER BY id_corsa";
constexpr const char* kAnyDay = "SELECT 1 FROM tpl_giorni LIMIT 1";
// The date index and the schema rows created after it, which must follow it
// again once it is rebuilt.
constexpr const char* kIndexAndFollowers =
    "SELECT type, name, sql FROM sqlite_master WHERE rowid >= "
    "(SELECT rowid FROM sqlite_master WHERE type = 'index' AND name = 'idx_giorni_data') ORDER BY rowid";

// The per-trip queries, for the databases the computed expansion does not cover.
constexpr const char* kInsertDay = "INSERT OR IGNORE INTO tpl_giorni (id_corsa, data) VALUES (?, ?)";
constexpr const char* kDeleteDay = "DELETE FROM tpl_giorni WHERE id_corsa = ? AND data = ?";
constexpr const char* kIncludedDays =
    "SELECT a.data FROM tpl_calendario AS a, tpl_periodi AS b WHERE b.id_corsa = ? AND a.cadenza = b.cadenza "
    "AND a.data >= b.data_inizio AND a.data <= b.data_fine AND b.periodo_esclusione = 0 ORDER BY a.data";
constexpr const char* kExcludedDays =
    "SELECT a.data FROM tpl_calendario AS a, tpl_periodi AS b WHERE b.id_corsa = ? AND a.cadenza = b.cadenza "
    "AND a.data >= b.data_inizio AND a.data <= b.data_fine AND b.periodo_esclusione <> 0 ORDER BY a.data";

// A column value with its storage class.
struct Value {
  int type = SQLITE_NULL;
  int64_t i = 0;
  double r = 0;
  std::string bytes;  // TEXT or BLOB

  void read(const db::Row& row, int col) {
    type = row.type(col);
    switch (type) {
      case SQLITE_INTEGER:
        i = row.integer(col);
        break;
      case SQLITE_FLOAT:
        r = row.real(col);
        break;
      case SQLITE_TEXT:
        bytes.assign(row.text(col));
        break;
      case SQLITE_BLOB: {
        const db::BlobView b = row.blob(col);
        bytes.assign(reinterpret_cast<const char*>(b.data), static_cast<std::size_t>(b.size));
        break;
      }
      default:
        break;
    }
  }
  bool is_number() const { return type == SQLITE_INTEGER || type == SQLITE_FLOAT; }
};

int sign(bool less, bool greater) { return less ? -1 : greater ? 1 : 0; }

// An integer against a real, exactly (neither is converted with loss).
int compare_int_real(int64_t i, double r) {
  if (r < -9223372036854775808.0) return 1;
  if (r >= 9223372036854775808.0) return -1;
  const auto y = static_cast<int64_t>(r);
  if (i != y) return sign(i < y, i > y);
  const auto s = static_cast<double>(i);
  return sign(s < r, s > r);
}

int compare_numbers(const Value& a, const Value& b) {
  if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) return sign(a.i < b.i, a.i > b.i);
  if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT) return sign(a.r < b.r, a.r > b.r);
  if (a.type == SQLITE_INTEGER) return compare_int_real(a.i, b.r);
  return -compare_int_real(b.i, a.r);
}

int class_rank(int type) { return type == SQLITE_TEXT ? 2 : type == SQLITE_BLOB ? 3 : 1; }

// SQLite's order of two non-NULL values of columns whose affinities allow no
// conversion between them: numbers, then texts, then BLOBs; texts and BLOBs
// byte by byte (BINARY collation).
int compare(const Value& a, const Value& b) {
  const int ra = class_rank(a.type), rb = class_rank(b.type);
  if (ra != rb) return ra - rb;
  if (ra == 1) return compare_numbers(a, b);
  return a.bytes.compare(b.bytes);
}

// A numeric trip id column value against the trip `trip`.
int compare_trip(const Value& id, int64_t trip) {
  if (id.type == SQLITE_INTEGER) return sign(id.i < trip, id.i > trip);
  return -compare_int_real(trip, id.r);
}

// The key under which a cadence value matches: equal keys for equal values.
std::string cadence_key(const Value& v) {
  switch (v.type) {
    case SQLITE_TEXT:
      return "t" + v.bytes;
    case SQLITE_BLOB:
      return "b" + v.bytes;
    case SQLITE_INTEGER:
      return "i" + std::to_string(v.i);
    default:
      return "r" + std::to_string(v.r);
  }
}

// The calendar read whole: its distinct dates in order, and for each cadence
// the positions of its dates in that order.
struct Calendar {
  std::vector<Value> dates;
  std::unordered_map<std::string, std::vector<uint32_t>> by_cadence;
  // Every date is a TEXT or an INTEGER, so that writing it back stores it unchanged.
  bool plain = true;

  bool read(sqlite3* db) {
    db::Statement query;
    if (!query.prepare(db, kCalendar)) return false;
    std::vector<std::pair<Value, std::string>> days;
    Value date, cadence;
    const bool ok = query.each_row([&](const db::Row& row) {
      date.read(row, 0);
      cadence.read(row, 1);
      // A NULL matches no comparison: the row can never count.
      if (date.type == SQLITE_NULL || cadence.type == SQLITE_NULL) return;
      if (date.type != SQLITE_TEXT && date.type != SQLITE_INTEGER) plain = false;
      days.emplace_back(date, cadence_key(cadence));
    });
    if (!ok) return false;
    const auto less = [](const Value& a, const Value& b) { return compare(a, b) < 0; };
    dates.reserve(days.size());
    for (const auto& d : days) dates.push_back(d.first);
    std::sort(dates.begin(), dates.end(), less);
    dates.erase(std::unique(dates.begin(), dates.end(), [](const Value& a, const Value& b) { return compare(a, b) == 0; }),
                dates.end());
    for (const auto& d : days) {
      const auto at = std::lower_bound(dates.begin(), dates.end(), d.first, less) - dates.begin();
      by_cadence[d.second].push_back(static_cast<uint32_t>(at));
    }
    for (auto& entry : by_cadence) {
      std::sort(entry.second.begin(), entry.second.end());
      entry.second.erase(std::unique(entry.second.begin(), entry.second.end()), entry.second.end());
    }
    return true;
  }
};

// The dates of a set of periods, as calendar positions; sorted and distinct
// once normalized.
struct DateSet {
  std::vector<uint32_t> at;
  int ranges = 0;

  void clear() {
    at.clear();
    ranges = 0;
  }
  void add(const std::vector<uint32_t>& cadence_dates, const std::vector<Value>& dates, const Value& start,
           const Value& end) {
    const auto lo = std::partition_point(cadence_dates.begin(), cadence_dates.end(),
                                         [&](uint32_t d) { return compare(dates[d], start) < 0; });
    const auto hi = std::partition_point(lo, cadence_dates.end(), [&](uint32_t d) { return compare(dates[d], end) <= 0; });
    if (lo == hi) return;
    at.insert(at.end(), lo, hi);
    ++ranges;
  }
  // One range is already sorted and distinct.
  void normalize() {
    if (ranges < 2) return;
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
  }
};

// One period row as read.
struct Period {
  Value trip, start, end, cadence, exclusion;
};

// The rows of tpl_giorni, trip after trip, computed from the calendar and
// the periods read in trip order alongside the trips.
class ServiceDays : public db::RowSource {
 public:
  ServiceDays(sqlite3* db, const Calendar& calendar, db::Statement& trips, db::Statement& periods)
      : db_(db), calendar_(calendar), trips_(trips), periods_(periods) {}

  // The number of trips, for the status line.
  void set_trip_count(long long count) { trip_count_ = count; }

  bool next() override {
    while (++at_ >= rows_.size()) {
      if (!next_trip()) return false;
    }
    return true;
  }

  void column(int col, db::ResultValue out) const override {
    const auto& row = rows_[at_];
    if (col == 0) {
      out.integer(row.first);
    } else if (col == 1) {
      out.integer(trip_);
    } else {
      const Value& date = calendar_.dates[row.second];
      if (date.type == SQLITE_INTEGER)
        out.integer(date.i);
      else
        out.text(date.bytes);
    }
  }

  const char* failure() const override { return failure_.empty() ? nullptr : failure_.c_str(); }

 private:
  // Moves to the next trip and computes its rows (possibly none). False at
  // the end of the trips or after a failed read.
  bool next_trip() {
    rows_.clear();
    const int rc = trips_.step();
    if (rc != SQLITE_ROW) return finish(rc);
    report::progress::step(kProgress, trips_done_++, trip_count_);
    trip_ = trips_.row().integer(0);
    included_.clear();
    excluded_.clear();
    if (!read_periods()) return false;
    included_.normalize();
    excluded_.normalize();
    // The distinct inclusion dates take rowids in date order; excluded ones
    // leave their rowid unused.
    std::size_t e = 0;
    const auto& ex = excluded_.at;
    for (std::size_t j = 0; j < included_.at.size(); ++j) {
      const uint32_t d = included_.at[j];
      while (e < ex.size() && ex[e] < d) ++e;
      if (e < ex.size() && ex[e] == d) continue;
      rows_.emplace_back(last_rowid_ + static_cast<int64_t>(j) + 1, d);
    }
    if (!rows_.empty()) last_rowid_ = rows_.back().first;
    at_ = static_cast<std::size_t>(-1);  // next() moves to the first row
    return true;
  }

  // Reads the periods of trip_, leaving the first period of a later trip pending.
  bool read_periods() {
    for (;;) {
      if (!pending_) {
        if (periods_done_) return true;
        const int rc = periods_.step();
        if (rc != SQLITE_ROW) {
          periods_done_ = true;
          if (rc != SQLITE_DONE) return finish(rc);
          continue;
        }
        const db::Row row = periods_.row();
        period_.trip.read(row, 0);
        period_.start.read(row, 1);
        period_.end.read(row, 2);
        period_.cadence.read(row, 3);
        period_.exclusion.read(row, 4);
        pending_ = true;
      }
      const Value& id = period_.trip;
      // Ordered by trip: NULLs first, then numbers, then texts and BLOBs,
      // which no trip id equals.
      if (id.type == SQLITE_NULL) {
        pending_ = false;
        continue;
      }
      if (!id.is_number()) {
        periods_done_ = true;
        pending_ = false;
        return true;
      }
      const int c = compare_trip(id, trip_);
      if (c > 0) return true;
      if (c == 0) apply(period_);
      pending_ = false;
    }
  }

  void apply(const Period& p) {
    const Value& flag = p.exclusion;
    if (flag.type == SQLITE_NULL || p.cadence.type == SQLITE_NULL || p.start.type == SQLITE_NULL ||
        p.end.type == SQLITE_NULL)
      return;
    const bool inclusion = (flag.type == SQLITE_INTEGER && flag.i == 0) || (flag.type == SQLITE_FLOAT && flag.r == 0);
    const auto found = calendar_.by_cadence.find(cadence_key(p.cadence));
    if (found == calendar_.by_cadence.end()) return;
    (inclusion ? included_ : excluded_).add(found->second, calendar_.dates, p.start, p.end);
  }

  // Ends the rows: keeps the message of a failed read, and resets both
  // cursors so that no read stays open while the schema changes.
  bool finish(int rc) {
    if (rc != SQLITE_DONE) failure_ = db::message(db_);
    trips_.rebind();
    periods_.rebind();
    return false;
  }

  sqlite3* db_;
  const Calendar& calendar_;
  db::Statement& trips_;
  db::Statement& periods_;
  Period period_;
  bool pending_ = false;
  bool periods_done_ = false;
  int64_t trip_ = 0;
  long long trips_done_ = 0, trip_count_ = 0;
  int64_t last_rowid_ = 0;  // largest rowid left by the trips so far
  DateSet included_, excluded_;
  std::vector<std::pair<int64_t, uint32_t>> rows_;  // (rowid, calendar position) of the current trip
  std::size_t at_ = static_cast<std::size_t>(-1);
  std::string failure_;
};

// Runs `day_query` for `trip` and `write` (insert or delete) for every date
// it returns; false after the first failed step, its message printed.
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
    written = write.execute();
    return written;
  });
  return read && written;
}

// The per-trip queries: inclusions first, then exclusions, so that an
// exclusion always wins.
Outcome expand_by_queries(sqlite3* db) {
  db::Statement insert_day, delete_day, included_days, excluded_days;
  if (!insert_day.prepare(db, kInsertDay) || !delete_day.prepare(db, kDeleteDay) ||
      !included_days.prepare(db, kIncludedDays) || !excluded_days.prepare(db, kExcludedDays))
    return Outcome::failed;
  // Read whole before any write, so that no cursor on tpl_corse stays open.
  db::Table trips;
  if (!trips.query(db, kTrips)) return Outcome::failed;
  for (int row = 0; row < trips.rows(); ++row) {
    report::progress::step(kProgress, row, trips.rows());
    const char* id = trips.at(row, 0);
    const int trip = id ? std::atoi(id) : 0;
    if (!apply_period_days(trip, insert_day, included_days) || !apply_period_days(trip, delete_day, excluded_days))
      return Outcome::failed;
  }
  return Outcome::done;
}

// A schema row re-created after the fill.
struct SchemaRow {
  std::string type, name, sql;
};

// The date index and what follows it in the schema, when all of that is the
// index and views: those can be dropped and re-created with their own texts,
// in their order. Empty when the index is missing or followed by anything else.
bool read_index_and_followers(sqlite3* db, std::vector<SchemaRow>& rows) {
  db::Statement query;
  if (!query.prepare(db, kIndexAndFollowers)) return false;
  const bool ok = query.each_row([&](const db::Row& row) {
    rows.push_back({std::string(row.text(0)), std::string(row.text(1)), std::string(row.text(2))});
  });
  if (!ok) return false;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (rows[k].sql.empty() || rows[k].type != (k == 0 ? "index" : "view")) rows.clear();
  return true;
}

bool drop(sqlite3* db, const SchemaRow& row) {
  // The name as an SQL identifier: in double quotes, each one inside doubled.
  std::string sql = row.type == "index" ? "DROP INDEX \"" : "DROP VIEW \"";
  for (const char c : row.name) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
  sql += '"';
  return db::exec(db, sql.c_str());
}

// Computes every trip's dates and writes them with one statement, the date
// index rebuilt once afterwards. Any failure fails the whole stage.
Outcome expand_all_trips(sqlite3* db) {
  Calendar calendar;
  db::Statement trips, periods;
  ServiceDays days(db, calendar, trips, periods);
  db::SourceTable source(db, kSourceName, "row_id, id_corsa, data", days);
  if (!source.registered()) return Outcome::failed;
  db::Statement fill;
  if (!fill.prepare(db, kFill) || !calendar.read(db) || !periods.prepare(db, kPeriods)) return Outcome::failed;
  db::Statement range, any_day;
  if (!range.prepare(db, kTripRange) || !any_day.prepare(db, kAnyDay)) return Outcome::failed;
  bool narrow = true, empty = true;
  if (!range.each_row([&](const db::Row& row) {
        days.set_trip_count(row.integer(0));
        for (int col = 1; col < 3; ++col)
          if (!row.is_null(col) && (row.integer(col) < INT32_MIN || row.integer(col) > INT32_MAX)) narrow = false;
      }) ||
      !any_day.each_row([&](const db::Row&) { empty = false; }) || !trips.prepare(db, kTrips))
    return Outcome::failed;
  if (!narrow || !empty || !calendar.plain) return expand_by_queries(db);

  std::vector<SchemaRow> rebuilt;
  if (!read_index_and_followers(db, rebuilt)) return Outcome::failed;
  for (auto row = rebuilt.rbegin(); row != rebuilt.rend(); ++row)
    if (!drop(db, *row)) return Outcome::failed;
  if (!fill.execute()) return Outcome::failed;
  for (const auto& row : rebuilt)
    if (!db::exec(db, row.sql.c_str())) return Outcome::failed;
  return Outcome::done;
}

}  // namespace

bool expand_service_days(sqlite3* db) {
  return run_in_transaction(db, "\talimentazione tavola TPL_GIORNI ...\n", expand_all_trips);
}

}  // namespace vetrix::derive
