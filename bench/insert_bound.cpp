// Lower bound of the database writes: inserts the rows of a converted
// database into a new database of the same schema, with one statement
// prepared per table and one transaction per table, timing only the inserts.
//   insert_bound CONVERTED.sqlite NEW.sqlite spatial|plain
// "spatial" builds the new database with the program's own setup stages
// (geometry columns with their triggers and spatial indexes); "plain" creates
// the same tables with geometry as an ordinary BLOB column and no spatial
// metadata. Prints "rows seconds", and on standard error each table's rows
// and seconds.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "db/connection.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: insert_bound CONVERTED.sqlite NEW.sqlite spatial|plain\n");
    return 2;
  }
  const bool spatial = std::string(argv[3]) == "spatial";
  // Both connections are set up as the converter's own.
  vetrix::db::Connection source, target;
  if (source.open(argv[1], true) != SQLITE_OK) return 1;
  std::remove(argv[2]);
  if (target.open(argv[2]) != SQLITE_OK) return 1;
  sqlite3* src = source.get();
  sqlite3* dst = target.get();

  std::vector<TableRows> tables;
  for (const char* t : kTables) tables.push_back(read_table(src, t));

  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  using namespace vetrix::setup;
  bool ready = spatial ? init_spatial_metadata(dst) && enable_foreign_keys(dst) && seed_spatial_ref_sys(dst) &&
                             create_schema(dst) && seed_companies(dst) && seed_public_bodies(dst) && seed_lots(dst)
                       : create_plain_schema(src, dst);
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
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu %.6f\n", total, s);
  return 0;
}
