#include "report/report.hpp"
#include "context/diagnostics.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "db/db.hpp"
#include "db/tables.hpp"

namespace vetrix::report {

namespace {
constexpr const char* kHeader = "line,column,element,key,table,problem,effect\r\n";
// What a file begins with when it is a report.
constexpr char kHeaderStart[] = "line,column,element,key,table,problem,effect";
}  // namespace

const char* effect_text(Effect effect) {
  switch (effect) {
    case Effect::row_refused:
      return "row refused";
    case Effect::row_not_stored:
      return "row not stored";
    case Effect::section_discarded:
      return "section discarded";
    case Effect::load_stopped:
      return "load stopped";
    case Effect::stage_failed:
      return "stage failed";
    case Effect::document_unreadable:
      return "document unreadable";
    case Effect::value_replaced:
      return "value replaced";
    case Effect::warning:
      return "warning";
  }
  return "";
}

void print_run_summary(const Tally& tally, const char* report_path) {
  // A load stopped by itself has said why; the line counts what else there is.
  if (tally.refused == 0 && tally.not_stored == 0 && tally.replaced == 0 && tally.warnings == 0) return;
  const std::string stopped = tally.load_stopped ? diag::format<diag::Id::run_summary_load_stopped>() : "";
  const std::string details = report_path ? diag::format<diag::Id::run_summary_details>(report_path)
                                          : diag::format<diag::Id::run_summary_hint>();
  const std::string refused = tally.refused == 1 ? diag::format<diag::Id::count_refused_one>(tally.refused)
                                                : diag::format<diag::Id::count_refused>(tally.refused);
  const std::string not_stored = tally.not_stored == 1 ? diag::format<diag::Id::count_not_stored_one>(tally.not_stored)
                                                       : diag::format<diag::Id::count_not_stored>(tally.not_stored);
  const std::string replaced = tally.replaced == 1 ? diag::format<diag::Id::count_replaced_one>(tally.replaced)
                                                   : diag::format<diag::Id::count_replaced>(tally.replaced);
  const std::string warnings = tally.warnings == 1 ? diag::format<diag::Id::count_warnings_one>(tally.warnings)
                                                   : diag::format<diag::Id::count_warnings>(tally.warnings);
  diag::say<diag::Id::run_summary>(stopped.c_str(), refused.c_str(), not_stored.c_str(), replaced.c_str(),
                                   warnings.c_str(), details.c_str());
}

std::string csv_field(std::string_view value) {
  bool quote = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') quote = true;
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Report::~Report() = default;

bool Report::may_replace(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return true;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return true;  // opening it for the report will say what is wrong
  char head[sizeof kHeaderStart - 1] = {};
  const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
  std::fclose(f);
  return read && std::memcmp(head, kHeaderStart, sizeof head) == 0;
}

bool Report::open(const char* path) {
  path_ = path;
  struct stat st;
  const bool special = ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!special) exporter::remove_leftovers(path, {});
  open_ = special ? file_.open_in_place(path) : file_.open(path);
  if (!open_) return false;
  write_row(kHeader);
  return true;
}

bool Report::commit() {
  if (!open_) return false;
  open_ = false;
  if (write_failed_) return false;
  if (!file_.commit()) {
    write_failed_ = true;
    diag::say<diag::Id::cannot_write>(path_.c_str());
    return false;
  }
  return true;
}

void Report::write_row(const std::string& row) {
  if (!open_ || write_failed_) return;
  if (!file_.write(row)) {
    // Said once; the conversion goes on, the report is not put in place.
    write_failed_ = true;
    diag::say<diag::Id::cannot_write>(path_.c_str());
  }
}

void Report::problem(Position where, std::string_view element, std::string_view key, std::string_view table,
                     std::string_view problem, Effect effect) {
  if (!table.empty()) {
    if (effect == Effect::row_refused) ++counts_[std::string(table)].refused;
    if (effect == Effect::row_not_stored) ++counts_[std::string(table)].not_stored;
  }
  std::string row;
  row += where.line > 0 ? std::to_string(where.line) : "";
  row += ',';
  row += where.line > 0 ? std::to_string(where.column) : "";
  row += ',' + csv_field(element) + ',' + csv_field(key) + ',' + csv_field(table) + ',' + csv_field(problem) + ',' +
         effect_text(effect) + "\r\n";
  write_row(row);
}

void Report::count_not_stored(const std::string& table, long rows) { counts_[table].not_stored += rows; }

void Report::summary(const RunContext& ctx) {
  const db::Connection& db = ctx.connection;
  for (const db::Table* described : db::kDocumentTables) {
    const char* table = described->name;
    long stored = 0;
    // A database that never got its tables has nothing stored in any.
    db::Statement exists, count;
    bool present = false;
    if (db.prepare(exists, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?")) {
      exists.text(1, table);
      exists.each_row([&](const db::Row&) { present = true; });
    }
    const std::string sql = std::string("SELECT count(*) FROM ") + table;
    if (present && db.prepare(count, sql.c_str()))
      count.each_row([&](const db::Row& row) { stored = static_cast<long>(row.integer(0)); });
    const TableTally& c = counts_[table];
    const std::string effect = std::to_string(stored) + " stored, " + std::to_string(c.refused) + " refused, " +
                               std::to_string(c.not_stored) + " not stored";
    write_row(",,," + std::string(",") + table + ",summary," + csv_field(effect) + "\r\n");
  }
}

}  // namespace vetrix::report
