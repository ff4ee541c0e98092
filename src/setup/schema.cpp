#include <unistd.h>

#include <cstdio>
#include <string>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "db/tables.hpp"
#include "context/diagnostics.hpp"
#include "setup/schema_statements.hpp"
#include "setup/setup.hpp"

namespace vetrix::setup {

namespace {
// SpatiaLite 5's InitSpatialMetaData() without arguments fills spatial_ref_sys
// with its own thousands of rows; this form creates the tables empty, as the
// reference seed expects, inside a transaction of its own.
constexpr const char* kInitSpatialMetaData = "SELECT InitSpatialMetaData(1, 'NONE')";
constexpr const char* kEnableForeignKeys = "PRAGMA foreign_keys = 1";
constexpr const char* kMetadataPresent =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('spatial_ref_sys', 'geometry_columns')";

// Runs `call` with what it writes on standard error (at the descriptor)
// kept in `printed` instead; returns what the call returned. Without a
// scratch file, the call prints as usual.
template <typename Call>
bool capture_stderr(std::string& printed, Call&& call) {
  std::fflush(stderr);
  std::FILE* scratch = std::tmpfile();
  const int saved = scratch ? ::dup(STDERR_FILENO) : -1;
  if (saved < 0 || ::dup2(::fileno(scratch), STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    if (scratch) std::fclose(scratch);
    return call();
  }
  const bool result = call();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::rewind(scratch);
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, scratch)) > 0) printed.append(buffer, n);
  std::fclose(scratch);
  return result;
}

// How many of SpatiaLite's two main metadata tables the database holds;
// false after printing why it cannot be read.
bool metadata_tables(const db::Connection& db, long long& tables) {
  db::Statement present;
  return db.prepare(present, kMetadataPresent) &&
         present.each_row([&](const db::Row& row) { tables = row.integer(0); });
}

// The engine's message in SpatiaLite's first line (`...error:"MESSAGE"`), or
// the first line itself.
std::string first_message(const std::string& printed) {
  std::string line = printed.substr(0, printed.find('\n'));
  const std::size_t open = line.find(":\"");
  if (open != std::string::npos && line.size() > open + 2 && line.back() == '"')
    return line.substr(open + 2, line.size() - open - 3);
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line.empty() ? "InitSpatialMetaData failed" : line;
}
}  // namespace

bool update_layer_statistics(RunContext& ctx) {
  return ctx.connection.exec(db::layer_statistics_sql().c_str());
}

bool init_spatial_metadata(RunContext& ctx) {
  const db::Connection& db = ctx.connection;
  diag::print<diag::Line::creating_metadata>();
  // A run killed after the metadata was created, before the reference
  // systems were stored, left the metadata tables: they are used as they are
  // (the reference seed says whether the database holds more).
  long long tables = 0;
  if (!metadata_tables(db, tables)) return false;
  if (tables == 2) return true;
  // SpatiaLite prints its own failures, several lines for one cause, and
  // returns 0 without failing the statement: its first message is kept and
  // printed once, as the engine's, when the tables are not there after it.
  std::string printed;
  const bool ran = capture_stderr(printed, [&] { return ctx.connection.exec(kInitSpatialMetaData, diag::Id::spatial_metadata_error); });
  if (!ran) {
    // The statement's own failure, printed last, is the one line shown.
    std::string line = printed.substr(0, printed.find_last_not_of('\n') + 1);
    line = line.substr(line.rfind('\n') + 1);
    ctx.diag.say<diag::Id::relayed>(line.c_str());
    return false;
  }
  if (metadata_tables(db, tables) && tables == 2) return true;
  ctx.diag.database_error(first_message(printed).c_str());
  return false;
}

bool enable_foreign_keys(RunContext& ctx) {
  diag::print<diag::Line::enabling_foreign_keys>();
  return ctx.connection.exec(kEnableForeignKeys);
}

bool create_schema(RunContext& ctx) {
  // The progress line of the converter's own schema, as it has always read
  // ("VELTARO" is the schema's name in it): the 18 tpl_ tables (the three
  // registries the seeds fill next, the communication header and the plan's
  // tables), their indexes, the four geometry columns with their spatial
  // indexes, and the three views.
  diag::print<diag::Line::creating_schema>();
  // A failing statement leaves the transaction open; closing the connection
  // discards it, so no part of the schema is stored.
  if (!ctx.connection.exec("BEGIN")) return false;
  for (const db::Table* table : db::kSchemaTables)
    for (const std::string& sql : db::create_statements(*table))
      if (!ctx.connection.exec(sql.c_str())) return false;
  for (const char* const* sql = kViewStatements; *sql; ++sql)
    if (!ctx.connection.exec(*sql)) return false;
  return ctx.connection.exec("COMMIT");
}

}  // namespace vetrix::setup
