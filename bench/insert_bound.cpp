// Lower bound of the database writes: inserts the rows of a converted
// database into a new database of the same schema, with one statement
// prepared per table and one transaction per table, timing only the inserts.
//   insert_bound CONVERTED.sqlite NEW.sqlite spatial|plain|floor
// "spatial" builds the new database with the program's own setup stages
// (geometry columns with their triggers and spatial indexes); "plain" creates
// the same tables with geometry as an ordinary BLOB column and no spatial
// metadata. Prints "rows seconds", and on standard error each table's rows
// and seconds.
//
// "floor" is the storage engine's floor for the same database: the spatial
// schema, every table but tpl_giorni inserted row by row as above (the load
// can do no better: its rows arrive one at a time), then tpl_giorni as the
// engine writes it fastest: its rows, rowids included, read from memory by
// one INSERT … SELECT in their final order into the real table (its key and
// NOT NULL checks; the foreign key is not looked up again for rows that come
// from a database that satisfies it) without idx_giorni_data, and the index
// built once afterwards, timed under each of a few sorter settings (worker
// threads, memory) and the fastest counted; one transaction, as the
// converter's stage. On standard error "tpl_giorni" gives the insert and
// "idx_giorni_data" the index build (the last one with the COMMIT).
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_source.hpp"
#include "setup/setup.hpp"

namespace {

// Parents before children, as the foreign keys need.
const char* const kTables[] = {"tpl_comunicazione", "tpl_cadenze", "tpl_calendario", "tpl_rivendite",
                               "tpl_fermate", "tpl_tratte", "tpl_percorsi", "tpl_percorsi_tratte",
                               "tpl_corse_standard", "tpl_corse_standard_orari", "tpl_linee_standard",
                               "tpl_linee_aziendali", "tpl_corse", "tpl_periodi", "tpl_giorni"};

// A table's rows, read whole before the timing starts, packed one cell after
// another into one buffer: a type byte, then 8 bytes for an integer or a
// float, or a 4-byte length and the bytes for a text or a blob. Packed rows
// keep the harness's own memory traffic out of the measured inserts (a
// vector of values per row took gigabytes for a region).
struct TableRows {
  std::string name;
  std::vector<std::string> columns;
  std::string cells;
  std::size_t rows = 0;
};

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T get(const char*& in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  in += sizeof value;
  return value;
}

bool ok(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  return false;
}

TableRows read_table(sqlite3* db, const char* table) {
  TableRows t;
  t.name = table;
  sqlite3_stmt* s = nullptr;
  std::string sql = std::string("SELECT * FROM ") + table;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  const int columns = sqlite3_column_count(s);
  for (int c = 0; c < columns; ++c) t.columns.push_back(sqlite3_column_name(s, c));
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      const int type = sqlite3_column_type(s, c);
      t.cells.push_back(static_cast<char>(type));
      if (type == SQLITE_INTEGER) put(t.cells, static_cast<sqlite3_int64>(sqlite3_column_int64(s, c)));
      if (type == SQLITE_FLOAT) put(t.cells, sqlite3_column_double(s, c));
      if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        const void* p = sqlite3_column_blob(s, c);
        const std::uint32_t n = static_cast<std::uint32_t>(sqlite3_column_bytes(s, c));
        put(t.cells, n);
        t.cells.append(static_cast<const char*>(p), n);
      }
    }
    ++t.rows;
  }
  sqlite3_finalize(s);
  return t;
}

// The schema without SpatiaLite: geometry as a plain BLOB column.
bool create_plain_schema(sqlite3* src, sqlite3* dst) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(src,
                     "SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'index') AND tbl_name LIKE 'tpl\\_%' "
                     "ESCAPE '\\' AND sql IS NOT NULL ORDER BY type DESC, rowid",
                     -1, &s, nullptr);
  bool good = ok(dst, sqlite3_exec(dst, "PRAGMA foreign_keys = 1; BEGIN", nullptr, nullptr, nullptr), "begin");
  while (good && sqlite3_step(s) == SQLITE_ROW) {
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    good = ok(dst, sqlite3_exec(dst, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
  }
  sqlite3_finalize(s);
  return good && ok(dst, sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr), "commit");
}


// tpl_giorni of the converted database in rowid order, packed: rowid, trip
// and the date's end offset in `dates`.
class FloorDays : public vetrix::db::RowSource {
 public:
  void read(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, id_corsa, data FROM tpl_giorni ORDER BY rowid", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      rows_.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), 0});
      dates_.append(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                    static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
      rows_.back().end = dates_.size();
    }
    sqlite3_finalize(s);
  }
  std::size_t rows() const { return rows_.size(); }
  bool next() override { return ++at_ < rows_.size(); }
  void column(int col, vetrix::db::ResultValue out) const override {
    const Row& r = rows_[at_];
    if (col == 0) {
      out.integer(r.rowid);
    } else if (col == 1) {
      out.integer(r.trip);
    } else {
      const std::size_t start = at_ ? rows_[at_ - 1].end : 0;
      out.text(std::string_view(dates_).substr(start, r.end - start));
    }
  }

 private:
  struct Row {
    sqlite3_int64 rowid, trip;
    std::size_t end;
  };
  std::vector<Row> rows_;
  std::string dates_;
  std::size_t at_ = static_cast<std::size_t>(-1);
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ways the floor builds idx_giorni_data, each timed: SQLite's sorter
// alone, and with worker threads and more memory for its runs. The fastest
// one counts.
const char* const kIndexSettings[] = {
    "PRAGMA threads = 0; PRAGMA cache_size = -8192",
    "PRAGMA threads = 4; PRAGMA cache_size = -65536",
};

// The floor of tpl_giorni (see the top); false after printing a failure.
[[gnu::noinline]] bool insert_days_at_floor(sqlite3* dst, FloorDays& days) {
  // The rows come from a database that satisfies its foreign keys: the
  // floor does not look each parent up again.
  if (!ok(dst, sqlite3_exec(dst, "PRAGMA foreign_keys = 0", nullptr, nullptr, nullptr), "foreign keys")) return false;
  vetrix::db::SourceTable source(dst, "floor_days", "row_id, id_corsa, data", days);
  const auto start = std::chrono::steady_clock::now();
  if (!ok(dst, sqlite3_exec(dst, "BEGIN; DROP INDEX idx_giorni_data", nullptr, nullptr, nullptr), "drop index") ||
      !ok(dst, sqlite3_exec(dst, "INSERT INTO tpl_giorni (rowid, id_corsa, data) SELECT row_id, id_corsa, data "
                                 "FROM floor_days", nullptr, nullptr, nullptr), "insert tpl_giorni"))
    return false;
  std::fprintf(stderr, "tpl_giorni\t%zu\t%.3f\n", days.rows(), seconds_since(start));
  // Every build but the last is dropped again; the COMMIT is timed apart
  // and counted once.
  double best = 0;
  const std::size_t settings = sizeof kIndexSettings / sizeof kIndexSettings[0];
  for (std::size_t k = 0; k < settings; ++k) {
    const bool last = k + 1 == settings;
    const std::string sql = std::string(kIndexSettings[k]) + "; CREATE INDEX idx_giorni_data \nON tpl_giorni (data)";
    const auto index_start = std::chrono::steady_clock::now();
    if (!ok(dst, sqlite3_exec(dst, sql.c_str(), nullptr, nullptr, nullptr), "index")) return false;
    const double took = seconds_since(index_start);
    std::fprintf(stderr, "index with %s: %.3f s\n", kIndexSettings[k], took);
    if (k == 0 || took < best) best = took;
    if (!last && !ok(dst, sqlite3_exec(dst, "DROP INDEX idx_giorni_data", nullptr, nullptr, nullptr), "drop index"))
      return false;
  }
  const auto commit_start = std::chrono::steady_clock::now();
  if (!ok(dst, sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr), "commit")) return false;
  const double commit = seconds_since(commit_start);
  std::fprintf(stderr, "commit: %.3f s\n", commit);
  std::fprintf(stderr, "idx_giorni_data\t0\t%.3f\n", best + commit);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: insert_bound CONVERTED.sqlite NEW.sqlite spatial|plain|floor\n");
    return 2;
  }
  const bool floor = std::string(argv[3]) == "floor";
  const bool spatial = floor || std::string(argv[3]) == "spatial";
  // Both connections are set up as the converter's own.
  vetrix::db::Connection source, target;
  if (source.open(argv[1], vetrix::db::Connection::Access::read_only) != SQLITE_OK) return 1;
  std::remove(argv[2]);
  if (target.open(argv[2]) != SQLITE_OK) return 1;
  sqlite3* src = source.get();
  sqlite3* dst = target.get();

  std::vector<TableRows> tables;
  for (const char* t : kTables)
    if (!floor || std::strcmp(t, "tpl_giorni") != 0) tables.push_back(read_table(src, t));
  FloorDays days;
  if (floor) days.read(src);

  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  using namespace vetrix::setup;
  vetrix::progress::Progress progress;
  vetrix::RunContext context{target, vetrix::diag::channel(), progress};
  bool ready = spatial ? set_up_database(context) : create_plain_schema(src, dst);
  std::fclose(stdout);
  stdout = saved;
  if (!ready) return 1;
  if (!spatial) {
    // The registries, as the seeds would store them.
    std::string attach = std::string("ATTACH DATABASE '") + argv[1] + "' AS src";
    sqlite3_exec(dst, attach.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(dst,
                 "BEGIN; INSERT INTO tpl_aziende SELECT * FROM src.tpl_aziende; INSERT INTO tpl_enti SELECT * FROM "
                 "src.tpl_enti; INSERT INTO tpl_lotti SELECT * FROM src.tpl_lotti; COMMIT; DETACH DATABASE src",
                 nullptr, nullptr, nullptr);
  }

  auto t0 = std::chrono::steady_clock::now();
  unsigned long long total = 0;
  for (const TableRows& t : tables) {
    auto table_start = std::chrono::steady_clock::now();
    // Each table with the converter's own kind of insert ("OR IGNORE" for
    // tpl_giorni), so that the bound does the same work per row.
    std::string sql = (t.name == "tpl_giorni" ? "INSERT OR IGNORE INTO " : "INSERT INTO ") + t.name + " (";
    for (std::size_t c = 0; c < t.columns.size(); ++c) sql += (c ? ", " : "") + t.columns[c];
    sql += ") VALUES (";
    for (std::size_t c = 0; c < t.columns.size(); ++c) sql += c ? ", ?" : "?";
    sql += ")";
    sqlite3_exec(dst, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    if (!ok(dst, sqlite3_prepare_v2(dst, sql.c_str(), -1, &ins, nullptr), sql.c_str())) return 1;
    const char* in = t.cells.data();
    for (std::size_t row = 0; row < t.rows; ++row) {
      sqlite3_reset(ins);
      sqlite3_clear_bindings(ins);
      for (int i = 1; i <= static_cast<int>(t.columns.size()); ++i) {
        const int type = static_cast<unsigned char>(*in++);
        if (type == SQLITE_INTEGER) sqlite3_bind_int64(ins, i, get<sqlite3_int64>(in));
        if (type == SQLITE_FLOAT) sqlite3_bind_double(ins, i, get<double>(in));
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
          const auto n = get<std::uint32_t>(in);
          if (type == SQLITE_TEXT) sqlite3_bind_text(ins, i, in, static_cast<int>(n), SQLITE_STATIC);
          else sqlite3_bind_blob(ins, i, in, static_cast<int>(n), SQLITE_STATIC);
          in += n;
        }
      }
      if (!ok(dst, sqlite3_step(ins), t.name.c_str())) return 1;
      ++total;
    }
    sqlite3_finalize(ins);
    sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
    std::fprintf(stderr, "%s\t%zu\t%.3f\n", t.name.c_str(), t.rows,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - table_start).count());
  }
  if (floor) {
    if (!insert_days_at_floor(dst, days)) return 1;
    total += days.rows();
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu %.6f\n", total, s);
  return 0;
}
