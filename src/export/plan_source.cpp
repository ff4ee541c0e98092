#include "export/plan_source.hpp"
#include "context/diagnostics.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "calendar/calendar.hpp"
#include "geo/blobs.hpp"

namespace vetrix::exporter::plan {

const char* const kStopsQuery =
    "SELECT codice_fermata, denominazione, ubicazione, X(geometry), Y(geometry) "
    "FROM tpl_fermate ORDER BY codice_fermata";

namespace {

constexpr const char* kTrips =
    "SELECT c.id_corsa, c.codice_corsa_aziendale, c.verso, c.id_corsa_standard, c.partenza_minuti, "
    "c.id_azienda_gestione, l.sigla_linea, l.id_ente, s.codice_percorso, p.geometry IS NOT NULL "
    "FROM tpl_corse AS c, tpl_linee_aziendali AS l, tpl_corse_standard AS s, tpl_percorsi AS p "
    "WHERE c.codice_linea_aziendale = l.codice_linea_aziendale AND c.id_corsa_standard = s.id_corsa_standard "
    "AND s.codice_percorso = p.codice_percorso ORDER BY c.id_corsa";
constexpr const char* kStandardStops =
    "SELECT sub, codice_fermata, arrivo_minuti, partenza_minuti, progressiva_metri, fermata_primaria, "
    "fermata_facoltativa, non_effettua_fermata FROM tpl_corse_standard_orari "
    "WHERE id_corsa_standard = ? ORDER BY sub";

Trip read_trip(const db::Row& row) {
  Trip t;
  t.id = row.integer(0);
  t.code = row.text(1);
  t.direction = row.text(2);
  t.standard = row.integer(3);
  t.departure = row.integer(4);
  t.operator_id = row.integer(5);
  t.line = row.text(6);
  t.body = row.integer(7);
  t.route_code = row.text(8);
  t.has_line = row.integer(9) != 0;
  return t;
}

// The service days of the trips: tpl_giorni in primary-key order, parsed and
// grouped by trip. The read is the larger part of the pass: on a database
// file, worker threads each with a read-only connection of their own read it
// in chunks (ranges of trip ids, a few hundred trips each) a few chunks ahead
// of the trips that use them, while the trips' own work (their standard
// stops, the plan, the writer behind `visit`) goes on. A database without a
// file of its own (in memory) is read chunk by chunk on the caller's
// connection as the trips need them. Either way the groups come in the same
// order, and memory holds a few chunks whatever the size of the plan.
class TripDays {
 public:
  struct Group {
    long long trip;
    const int* days;
    std::size_t count;
    long long bad;  // malformed dates, not among `days`
  };

  TripDays() = default;
  ~TripDays() { stop(); }
  TripDays(const TripDays&) = delete;
  TripDays& operator=(const TripDays&) = delete;

  // Plans the chunks and starts the workers; false after printing when a
  // query fails.
  bool start(sqlite3* db) {
    if (!plan_chunks(db)) return false;
    caller_ = db;
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file)
      for (Reader& r : readers_) {
        sqlite3* own = nullptr;
        const int rc = sqlite3_open_v2(file, &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        r.db.reset(own);  // a failed open may still have made a handle
        // A small page cache: the worker reads its pages once, in order.
        if (rc != SQLITE_OK || sqlite3_exec(own, kWorkerCache, nullptr, nullptr, nullptr) != SQLITE_OK ||
            !r.queries.prepare_quietly(own)) {
          // Read on the caller's connection instead.
          for (Reader& each : readers_) each.close();
          break;
        }
      }
    if (!readers_[0].db) return inline_.prepare(db);
    for (std::size_t b = 0; b < kBatches; ++b) free_.push_back(&batches_[b]);
    try {
      for (Reader& r : readers_) r.thread = std::thread([this, &r] { read_chunks(r); });
    } catch (const std::system_error&) {
      // No thread to be had: the caller's connection reads after all.
      stop();
      for (Reader& r : readers_) r.close();
      return inline_.prepare(db);
    }
    return true;
  }

  // The next group in trip order; false once there is none.
  bool next(Group& group) {
    while (!current_ || index_ == current_->groups.size()) {
      if (current_ && (current_->rc != SQLITE_DONE || chunk_ + 1 == starts_.size())) return false;
      take(current_ ? chunk_ + 1 : 0);
    }
    const Batch::Ends& g = current_->groups[index_++];
    const std::size_t begin = index_ > 1 ? current_->groups[index_ - 2].end : 0;
    group = {g.trip, current_->days.data() + begin, g.end - begin, g.bad};
    return true;
  }

  // False after saying the engine's message on `diag` when the read failed before
  // the last group asked for: rows past the failure are never used, as when
  // the caller steps one query through the table itself.
  bool finish(diag::Channel& diag) {
    const bool failed = current_ && index_ == current_->groups.size() && current_->rc != SQLITE_DONE;
    stop();
    if (failed) diag.database_error(current_->error.c_str());
    return !failed;
  }

 private:
  static constexpr std::size_t kReaders = 3, kBatches = 2 * kReaders, kChunkTrips = 256;
  static constexpr const char* kWorkerCache = "PRAGMA cache_size = -512";
  static constexpr const char* kDaysBetween =
      "SELECT id_corsa, data FROM tpl_giorni WHERE id_corsa >= ?1 AND id_corsa < ?2 ORDER BY id_corsa, data";
  static constexpr const char* kDaysFrom =
      "SELECT id_corsa, data FROM tpl_giorni WHERE id_corsa >= ?1 ORDER BY id_corsa, data";

  // One chunk's groups, each trip's days contiguous in `days`.
  struct Batch {
    struct Ends {
      long long trip;
      std::size_t end;  // one past the group's last day in `days`
      long long bad;
    };
    std::vector<Ends> groups;
    std::vector<int> days;
    int rc = SQLITE_DONE;  // how the chunk's query ended
    std::string error;     // the engine's message when it failed
  };

  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };

  // The chunk queries of one connection: a range of trip ids, and the last
  // range, open upwards (any id the ranges cannot name sorts there too).
  struct Queries {
    db::Statement between, from;
    // False after printing the engine's message.
    bool prepare(sqlite3* db) { return between.prepare(db, kDaysBetween) && from.prepare(db, kDaysFrom); }
    // The same without a word: a worker that cannot read only means
    // reading on the caller's connection.
    bool prepare_quietly(sqlite3* db) {
      for (const char* sql : {kDaysBetween, kDaysFrom}) {
        sqlite3_stmt* probe = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if (rc != SQLITE_OK) return false;
      }
      return prepare(db);
    }
  };

  struct Reader {
    std::unique_ptr<sqlite3, Close> db;
    Queries queries;  // finalized before db is closed
    std::thread thread;
    void close() {
      queries = Queries();
      db.reset();
    }
  };

  // The first trip id of every chunk: every kChunkTrips-th trip. The first
  // chunk starts at the lowest id there can be.
  bool plan_chunks(sqlite3* db) {
    db::Statement ids;
    if (!ids.prepare(db, "SELECT id_corsa FROM tpl_corse ORDER BY id_corsa")) return false;
    starts_.assign(1, std::numeric_limits<long long>::min());
    std::size_t n = 0;
    return ids.each_row([&](const db::Row& row) {
      if (n++ % kChunkTrips == 0 && n > 1) starts_.push_back(row.integer(0));
    });
  }

  // Reads chunk `c` into `b` with `q`.
  void fill(Batch& b, sqlite3* db, Queries& q, std::size_t c) {
    b.groups.clear();
    b.days.clear();
    const bool last = c + 1 == starts_.size();
    db::Statement& query = last ? q.from : q.between;
    query.rebind();
    query.integer64(1, starts_[c]);
    if (!last) query.integer64(2, starts_[c + 1]);
    int rc = query.step();
    while (rc == SQLITE_ROW) {
      const long long trip = query.row().integer(0);
      long long bad = 0;
      long long id = trip;
      while (rc == SQLITE_ROW && id == trip) {
        const std::string_view date = query.row().text(1);
        int day;
        if (calendar::parse_iso_date(date.data(), static_cast<int>(date.size()), day))
          b.days.push_back(day);
        else
          ++bad;
        rc = query.step();
        if (rc == SQLITE_ROW) id = query.row().integer(0);
      }
      b.groups.push_back({trip, b.days.size(), bad});
    }
    b.rc = rc;
    if (rc != SQLITE_DONE) b.error = sqlite3_errmsg(db);
  }

  // A worker: takes the next chunk while a batch is free, until the chunks
  // run out or stop().
  void read_chunks(Reader& r) {
    for (;;) {
      std::size_t c;
      Batch* b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || next_chunk_ == starts_.size() || !free_.empty(); });
        if (stopping_ || next_chunk_ == starts_.size()) return;
        c = next_chunk_++;
        b = free_.back();
        free_.pop_back();
      }
      fill(*b, r.db.get(), r.queries, c);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_[c] = b;
      }
      changed_.notify_all();
    }
  }

  // Makes chunk `c` current, handing the spent batch back to the workers.
  void take(std::size_t c) {
    chunk_ = c;
    index_ = 0;
    if (!readers_[0].thread.joinable()) {
      current_ = &batches_[0];
      fill(*current_, caller_, inline_, c);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_) free_.push_back(current_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return ready_.count(c) != 0; });
    current_ = ready_[c];
    ready_.erase(c);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (Reader& r : readers_)
      if (r.thread.joinable()) r.thread.join();
  }

  std::vector<long long> starts_;
  Reader readers_[kReaders];
  sqlite3* caller_ = nullptr;
  Queries inline_;  // on the caller's connection, when there are no workers
  Batch batches_[kBatches];
  Batch* current_ = nullptr;
  std::size_t chunk_ = 0, index_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch*> free_;
  std::map<std::size_t, Batch*> ready_;
  std::size_t next_chunk_ = 0;
  bool stopping_ = false;
};

// True when a stepped query ended well; otherwise prints the engine's message.
bool finished(sqlite3* db, int rc) {
  if (rc == SQLITE_DONE) return true;
  db::print_error(db);
  return false;
}

}  // namespace

std::vector<std::pair<double, double>> line_vertices(const db::Row& row, int col) {
  const db::BlobView blob = row.blob(col);
  return geo::line_vertices(blob.data, blob.size);
}

std::vector<double> distances_along(const std::vector<std::pair<double, double>>& vertices) {
  std::vector<double> along;
  double total = 0.0;
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    if (v > 0)
      total += std::hypot(vertices[v].first - vertices[v - 1].first, vertices[v].second - vertices[v - 1].second);
    along.push_back(total);
  }
  return along;
}

bool Stops::find_excluded(const db::Connection& db) {
  db::Statement stops;
  if (!db.prepare(stops, kStopsQuery)) return false;
  return stops.each_row([&](const db::Row& row) {
    double lat, lon;
    if (degrees(row, lat, lon)) return;
    std::string code(row.text(0));
    if (row.is_null(3))
      found_.push_back({code, false, 0.0, 0.0});
    else
      found_.push_back({code, true, row.real(3), row.real(4)});
    excluded_.insert(std::move(code));
  });
}

bool Stops::degrees(const db::Row& row, double& lat, double& lon) const {
  if (row.is_null(3) || row.is_null(4) || !wgs84_.degrees(row.real(3), row.real(4), lat, lon)) return false;
  return geo::kItaly.holds(lat, lon);
}

bool TripPass::run(const Visit& visit) {
  db::Statement trips;
  TripDays days;
  if (!db_.prepare(trips, kTrips) || !days.start(db_.get()) || !db_.prepare(standard_stops_, kStandardStops))
    return false;
  TripDays::Group group{};
  bool have_group = days.next(group);
  std::vector<int> service_days;
  int rc;
  while ((rc = trips.step()) == SQLITE_ROW) {
    const Trip trip = read_trip(trips.row());
    // The trip's dates: groups of earlier ids belong to trips not exported.
    service_days.clear();
    while (have_group && group.trip < trip.id) have_group = days.next(group);
    if (have_group && group.trip == trip.id) {
      service_days.assign(group.days, group.days + group.count);
      bad_dates_ += group.bad;
      have_group = days.next(group);
    }
    if (service_days.empty()) continue;
    if (trip.departure < 0 || trip.departure >= calendar::kMinutesPerDay) {
      ++skipped_for_departure_;
      continue;
    }
    if (!load_standard(trip.standard)) return false;
    if (standard_.empty()) continue;
    if (standard_uses_excluded_stop_) {
      ++skipped_for_stops_;
      continue;
    }
    if (!visit(trip, standard_, plan_trip(trip.departure, standard_, service_days))) return false;
  }
  return finished(db_, rc) && days.finish(diag_);
}

// Reads the standard trip's stops into standard_ unless they are already there.
bool TripPass::load_standard(long long standard) {
  if (loaded_standard_ && *loaded_standard_ == standard) return true;
  standard_.clear();
  standard_uses_excluded_stop_ = false;
  standard_stops_.rebind();
  standard_stops_.integer64(1, standard);
  const bool read = standard_stops_.each_row([&](const db::Row& row) {
    StopTime s{row.integer(0), std::string(row.text(1)), row.integer(2),      row.integer(3),
               row.real(4),    row.integer(5) != 0,      row.integer(6) != 0, row.integer(7) != 0};
    if (stops_.excluded(s.stop)) standard_uses_excluded_stop_ = true;
    standard_.push_back(std::move(s));
  });
  if (!read) return false;
  renumber_negative_sequences(standard_);
  loaded_standard_ = standard;
  return true;
}

}  // namespace vetrix::exporter::plan
