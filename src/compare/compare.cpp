#include "compare/compare.hpp"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "files/paths.hpp"
#include "compare/changes.hpp"
#include "compare/days.hpp"
#include "compare/queries.hpp"
#include "compare/forms.hpp"
#include "context/diagnostics.hpp"
#include "db/connection.hpp"

namespace vetrix::compare {

namespace {

// The tables of a database this program made.
constexpr const char* kTables[] = {
    "tpl_aziende", "tpl_enti", "tpl_lotti", "tpl_comunicazione", "tpl_cadenze", "tpl_calendario",
    "tpl_rivendite", "tpl_fermate", "tpl_tratte", "tpl_percorsi", "tpl_percorsi_tratte", "tpl_corse_standard",
    "tpl_corse_standard_orari", "tpl_linee_standard", "tpl_linee_aziendali", "tpl_corse", "tpl_periodi",
    "tpl_giorni",
};

// One integer a query on `db` gives, or false when the query fails (a file
// that is no database fails here), without a message.
bool single_integer(sqlite3* db, const std::string& sql, long long& value) {
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
  if (ok) value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return ok;
}

// True when database `schema` holds this program's tables and its run
// completed (user_version 1); false after saying which it is not.
bool is_complete(diag::Channel& diag, sqlite3* db, const char* schema, const char* path) {
  std::string names;
  for (const char* t : kTables) names += std::string(names.empty() ? "'" : ", '") + t + "'";
  long long tables = 0, version = 0;
  const std::string count =
      std::string("SELECT count(*) FROM ") + schema + ".sqlite_master WHERE type = 'table' AND name IN (" + names + ")";
  const bool read = single_integer(db, count, tables);
  // A file that cannot be read for another reason (locked, a journal to
  // roll back that a read-only connection may not) says the engine's reason.
  if (!read && sqlite3_errcode(db) != SQLITE_NOTADB) {
    diag.say<diag::Id::cannot_open_because>(path, sqlite3_errmsg(db));
    return false;
  }
  if (!read || tables != static_cast<long long>(std::size(kTables))) {
    diag.say<diag::Id::compare_not_ours>(path);
    return false;
  }
  if (!single_integer(db, std::string("PRAGMA ") + schema + ".user_version", version) || version != 1) {
    diag.say<diag::Id::compare_incomplete>(path);
    return false;
  }
  return true;
}

// Attaches the old database as `old`, read-only like the connection.
bool attach_old(diag::Channel& diag, const db::Connection& db, const char* path) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.get(), "ATTACH DATABASE ? AS old", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, path, -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  if (rc == SQLITE_DONE) return true;
  // A file that is there but is no database is said as the new one's would be.
  if (sqlite3_errcode(db.get()) == SQLITE_NOTADB)
    diag.say<diag::Id::compare_not_ours>(path);
  else
    diag.say<diag::Id::cannot_open_because>(path, sqlite3_errmsg(db.get()));
  return false;
}

void print_summary(const Summary& summary, bool week, int64_t monday) {
  if (summary.total == 0) {
    diag::print<diag::Line::compare_identical>();
    return;
  }
  for (const SummaryCount& c : summary.counts) diag::print<diag::Line::compare_count>(c.kind.c_str(), c.change.c_str(), c.count);
  if (!summary.lines.empty()) {
    std::string lines;
    for (const LineCount& l : summary.lines)
      lines += (lines.empty() ? "" : ", ") + l.line + " (" + std::to_string(l.changes) + ")";
    diag::print<diag::Line::compare_most_affected>(lines.c_str());
  }
  if (week) diag::print<diag::Line::compare_week>(italian_date(monday).c_str(), italian_date(monday + 6).c_str());
  if (summary.total == 1)
    diag::print<diag::Line::compare_one>();
  else
    diag::print<diag::Line::compare_many>(summary.total);
}

}  // namespace

bool parse_metres(const char* text, double& metres) {
  const std::size_t n = std::strlen(text), whole = std::strspn(text, "0123456789");
  std::size_t end = whole;
  if (end < n && text[end] == '.') end += 1 + std::strspn(text + end + 1, "0123456789");
  if (n == 0 || end != n || whole == 0 || n > 12) return false;
  metres = std::strtod(text, nullptr);
  return true;
}

bool parse_week(const char* text, int64_t& day) { return parse_italian_date(text, day); }

int run(const Options& options, diag::Channel& diag) {
  // The report must be none of the two databases (nor their journals).
  files::PathClaims claims;
  claims.input("--compare", options.old_path);
  claims.input("--compare", options.new_path);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    claims.input("--compare", std::string(options.old_path) + suffix);
    claims.input("--compare", std::string(options.new_path) + suffix);
  }
  for (const char* path : options.report_paths) claims.file("--report-path", path);
  if (!claims.check(diag)) return -1;
  for (const char* path : options.report_paths)
    if (!may_replace_report(path)) {
      diag.say<diag::Id::not_a_comparison>(path);
      return -1;
    }
  // Both read-only: the new one the connection's main database, the old one
  // attached (an attached database is opened as the main one is).
  db::Connection db;
  if (db.open(options.new_path, db::Connection::Access::read_only) != SQLITE_OK) {
    diag.say<diag::Id::cannot_open_because>(options.new_path, db.last_error());
    return -1;
  }
  if (!attach_old(diag, db, options.old_path) || !is_complete(diag, db.get(), "old", options.old_path) ||
      !is_complete(diag, db.get(), "main", options.new_path))
    return -1;
  // The report is begun before anything is compared, as a conversion's is.
  Reports reports;
  for (const char* path : options.report_paths)
    if (!reports.open(path)) {
      diag.say<diag::Id::cannot_open>(path);
      return -1;
    }
  db.set_page_cache(db::kExportPageCacheKiB);

  Changes changes(db);
  int64_t monday = 0;
  bool week = true;
  if (options.week_given)
    monday = options.week_day - weekday(options.week_day);
  else
    week = first_common_week(db, monday);
  const bool compared = changes.create() && compare_header(db, changes) &&
                        compare_points(db, changes, options.metres) && compare_network(db, changes, options.metres) &&
                        compare_lines(db, changes) && compare_standard_trips(db, changes) &&
                        compare_trips(db, changes) && compare_service_days(db, changes) &&
                        (!week || compare_trips_per_day(db, changes, monday));
  Summary summary;
  if (!compared || !changes.summarise(summary)) return 1;
  print_summary(summary, week, monday);
  if (!reports.empty() && !reports.write(diag, db, summary, changes)) return 1;
  return summary.total == 0 ? 0 : kDifferencesFound;
}

}  // namespace vetrix::compare
