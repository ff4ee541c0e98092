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
// before it, and its excluded dates leave gaps. Dates and cadences are
// compared as SQLite compares two texts, byte by byte, bounds inclusive; a
// flag of 0 marks an inclusion period, any other an exclusion.
//
// That holds for the database the loaders write, and the stage checks it
// first: dates and cadences stored as texts, trip ids and flags as integers,
// trip ids within 32 bits, and tpl_giorni empty. Any other database fails
// the stage with a message, before anything is written.
//
// All or nothing: when a write fails, its message is printed and the stage
// fails, so that its transaction is rolled back and tpl_giorni stays as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "context/diagnostics.hpp"
#include "db/row_source.hpp"
#include "derive/derive.hpp"
#include "derive/stage.hpp"
#include "context/progress.hpp"

namespace vetrix::derive {

namespace {

constexpr const char* kSourceName = "vetrix_service_days";
constexpr const char* kFill =
    "INSERT INTO tpl_giorni (rowid, id_corsa, data) SELECT row_id, id_corsa, data FROM vetrix_service_days";
constexpr const char* kCalendar = "SELECT data, cadenza FROM tpl_calendario";
constexpr const char* kPeriods =
    "SELECT id_corsa, data_inizio, data_fine, cadenza, periodo_esclusione FROM tpl_periodi ORDER BY id_corsa";
constexpr const char* kTrips = "SELECT id_corsa FROM tpl_corse ORDER BY id_corsa";
// What the computed expansion relies on, in one query: which of kUnmet does
// not hold (NULL when all do), and the number of trips for the status line.
constexpr const char* kPrecondition =
    "SELECT CASE "
    "WHEN EXISTS (SELECT 1 FROM tpl_giorni) THEN 1 "
    "WHEN (SELECT min(id_corsa) FROM tpl_corse) < -2147483648 OR (SELECT max(id_corsa) FROM tpl_corse) > 2147483647 "
    "THEN 2 "
    "WHEN EXISTS (SELECT 1 FROM tpl_calendario WHERE typeof(data) <> 'text' OR typeof(cadenza) <> 'text') "
    "THEN 3 "
    "WHEN EXISTS (SELECT 1 FROM tpl_periodi WHERE typeof(id_corsa) <> 'integer' OR typeof(data_inizio) <> 'text' "
    "OR typeof(data_fine) <> 'text' OR typeof(cadenza) <> 'text' OR typeof(periodo_esclusione) <> 'integer') "
    "THEN 4 "
    "END, (SELECT count(*) FROM tpl_corse)";
// Why the expansion cannot run, by the number kPrecondition gives.
constexpr diag::Id kUnmet[] = {diag::Id::unmet_days_not_empty, diag::Id::unmet_trip_ids,
                               diag::Id::unmet_calendar_types, diag::Id::unmet_period_types};
// The date index and the schema rows created after it, which must follow it
// again once it is rebuilt.
constexpr const char* kIndexAndFollowers =
    "SELECT type, name, sql FROM sqlite_master WHERE rowid >= "
    "(SELECT rowid FROM sqlite_master WHERE type = 'index' AND name = 'idx_giorni_data') ORDER BY rowid";

// The calendar read whole: its distinct dates in order, and for each cadence
// the positions of its dates in that order.
struct Calendar {
  std::vector<std::string> dates;
  std::unordered_map<std::string, std::vector<uint32_t>> by_cadence;

  bool read(sqlite3* db) {
    db::Statement query;
    if (!query.prepare(db, kCalendar)) return false;
    std::vector<std::pair<std::string, std::string>> days;
    if (!query.each_row([&](const db::Row& row) { days.emplace_back(row.text(0), row.text(1)); })) return false;
    // std::string orders its bytes as unsigned values, as SQLite's BINARY collation does.
    dates.reserve(days.size());
    for (const auto& d : days) dates.push_back(d.first);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    for (const auto& d : days) {
      const auto at = std::lower_bound(dates.begin(), dates.end(), d.first) - dates.begin();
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
  void add(const std::vector<uint32_t>& cadence_dates, const std::vector<std::string>& dates,
           const std::string& start, const std::string& end) {
    const auto lo = std::partition_point(cadence_dates.begin(), cadence_dates.end(),
                                         [&](uint32_t d) { return dates[d] < start; });
    const auto hi = std::partition_point(lo, cadence_dates.end(), [&](uint32_t d) { return dates[d] <= end; });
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
  int64_t trip = 0;
  std::string start, end, cadence;
  bool exclusion = false;
};

// The rows of tpl_giorni, trip after trip, computed from the calendar and
// the periods read in trip order alongside the trips.
class ServiceDays : public db::RowSource {
 public:
  ServiceDays(sqlite3* db, const Calendar& calendar, db::Statement& trips, db::Statement& periods)
      : db_(db), calendar_(calendar), trips_(trips), periods_(periods) {}

  // The number of trips and the counter of the status line.
  void set_trip_count(long long count, const progress::Counter& counter) {
    trip_count_ = count;
    counter_ = &counter;
  }

  bool next() override {
    while (++at_ >= rows_.size()) {
      if (!next_trip()) return false;
    }
    return true;
  }

  void column(int col, db::ResultValue out) const override {
    const auto& row = rows_[at_];
    if (col == 0)
      out.integer(row.first);
    else if (col == 1)
      out.integer(trip_);
    else
      out.text(calendar_.dates[row.second]);
  }

  const char* failure() const override { return failure_.empty() ? nullptr : failure_.c_str(); }

 private:
  // Moves to the next trip and computes its rows (possibly none). False at
  // the end of the trips or after a failed read.
  bool next_trip() {
    rows_.clear();
    const int rc = trips_.step();
    if (rc != SQLITE_ROW) return finish(rc);
    counter_->step(trips_done_++, trip_count_);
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

  // Reads the periods of trip_, leaving the first period of a later trip
  // pending; periods of ids that no trip has are passed over.
  bool read_periods() {
    for (;;) {
      if (!pending_) {
        if (periods_done_) return true;
        const int rc = periods_.step();
        if (rc != SQLITE_ROW) {
          periods_done_ = true;
          return rc == SQLITE_DONE || finish(rc);
        }
        const db::Row row = periods_.row();
        period_.trip = row.integer(0);
        period_.start.assign(row.text(1));
        period_.end.assign(row.text(2));
        period_.cadence.assign(row.text(3));
        period_.exclusion = row.integer(4) != 0;
        pending_ = true;
      }
      if (period_.trip > trip_) return true;
      if (period_.trip == trip_) apply(period_);
      pending_ = false;
    }
  }

  void apply(const Period& p) {
    const auto found = calendar_.by_cadence.find(p.cadence);
    if (found == calendar_.by_cadence.end()) return;
    (p.exclusion ? excluded_ : included_).add(found->second, calendar_.dates, p.start, p.end);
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
  const progress::Counter* counter_ = nullptr;
  int64_t last_rowid_ = 0;  // largest rowid left by the trips so far
  DateSet included_, excluded_;
  std::vector<std::pair<int64_t, uint32_t>> rows_;  // (rowid, calendar position) of the current trip
  std::size_t at_ = static_cast<std::size_t>(-1);
  std::string failure_;
};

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

// The value a PRAGMA query returns (0 when it cannot be read).
long long pragma_value(sqlite3* db, const char* pragma) {
  long long value = 0;
  db::Statement query;
  if (query.prepare(db, pragma)) query.each_row([&](const db::Row& row) { value = row.integer(0); });
  return value;
}

// The settings of the date index's build, for the life of the object: SQLite's
// sorter sorts its runs on four worker threads while the main thread reads
// the table, each run as large as the page cache, which is made smaller
// meanwhile so that the runs in memory together take no more than the
// loading cache did (four threads with 2 MB each took a tenth off the stage;
// with 8 MB each, the same and 30 MB more).
constexpr int kIndexSortThreads = 4;
constexpr int kIndexSortCacheKiB = 2048;

class IndexSort {
 public:
  explicit IndexSort(sqlite3* db)
      : db_(db), threads_(pragma_value(db, "PRAGMA threads")), cache_(pragma_value(db, "PRAGMA cache_size")) {
    set(kIndexSortThreads, -static_cast<long long>(kIndexSortCacheKiB));
  }
  ~IndexSort() { set(threads_, cache_); }
  IndexSort(const IndexSort&) = delete;
  IndexSort& operator=(const IndexSort&) = delete;

 private:
  // A negative cache size is in KiB, a positive one in pages.
  void set(long long threads, long long cache) {
    const std::string sql =
        "PRAGMA threads = " + std::to_string(threads) + "; PRAGMA cache_size = " + std::to_string(cache);
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
  long long threads_, cache_;
};

// Checks what the computation relies on, then computes every trip's dates
// and writes them with one statement, the date index rebuilt once
// afterwards. Any failure fails the whole stage.
Outcome expand_all_trips(RunContext& ctx) {
  const db::Connection& db = ctx.connection;
  db::Statement precondition;
  if (!db.prepare(precondition, kPrecondition)) return Outcome::failed;
  std::string unmet;
  long long trip_count = 0;
  if (!precondition.each_row([&](const db::Row& row) {
        if (!row.is_null(0)) unmet = diag::text_of(kUnmet[row.integer(0) - 1]);
        trip_count = row.integer(1);
      }))
    return Outcome::failed;
  precondition.finalize();
  if (!unmet.empty()) {
    ctx.diag.say<diag::Id::service_days_unmet>(unmet.c_str());
    return Outcome::failed;
  }

  Calendar calendar;
  db::Statement trips, periods;
  ServiceDays days(db, calendar, trips, periods);
  days.set_trip_count(trip_count, ctx.progress.service_days);
  db::SourceTable source(db, kSourceName, "row_id, id_corsa, data", days);
  if (!source.registered()) return Outcome::failed;
  db::Statement fill;
  if (!db.prepare(fill, kFill) || !calendar.read(db) || !db.prepare(periods, kPeriods) || !db.prepare(trips, kTrips))
    return Outcome::failed;

  std::vector<SchemaRow> rebuilt;
  if (!read_index_and_followers(db, rebuilt)) return Outcome::failed;
  for (auto row = rebuilt.rbegin(); row != rebuilt.rend(); ++row)
    if (!drop(db, *row)) return Outcome::failed;
  if (!fill.execute()) return Outcome::failed;
  const IndexSort sort(db);
  const progress::Step indexing(diag::text_of(diag::Id::label_service_day_indexes));
  for (const auto& row : rebuilt)
    if (!db::exec(db, row.sql.c_str())) return Outcome::failed;
  return Outcome::done;
}

// Foreign-key enforcement switched off for the life of the object when it
// was on, and back on afterwards. SQLite takes the setting only outside a
// transaction.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(sqlite3* db) : db_(db), was_on_(pragma_value(db, "PRAGMA foreign_keys") != 0) {
    if (was_on_) sqlite3_exec(db_, "PRAGMA foreign_keys = 0", nullptr, nullptr, nullptr);
  }
  ~ForeignKeysOff() {
    if (was_on_) sqlite3_exec(db_, "PRAGMA foreign_keys = 1", nullptr, nullptr, nullptr);
  }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  sqlite3* db_;
  bool was_on_;
};

}  // namespace

bool expand_service_days(RunContext& ctx) {
  // Every row's trip is read from tpl_corse inside the stage's transaction,
  // which nothing else writes: its parent exists by construction, and the
  // per-row lookup of tpl_giorni's foreign key is not paid. The loaded rows
  // were checked as they came; the database still satisfies every key.
  const ForeignKeysOff unchecked(ctx.connection);
  return run_in_transaction(ctx, diag::Line::expanding_service_days, expand_all_trips);
}

}  // namespace vetrix::derive
