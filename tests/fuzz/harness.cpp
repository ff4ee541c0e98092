#include "fuzz/harness.hpp"

#include <expat.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

// sqlite3.h must precede the SpatiaLite headers, which use its types.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <vector>

#include "ingest/ingest.hpp"
#include "setup/setup.hpp"

namespace vetrix::fuzz {

namespace {

// Children before parents, so that the foreign keys allow every delete.
const char* const kTables[] = {
    "tpl_giorni",          "tpl_periodi",    "tpl_corse",           "tpl_linee_aziendali",      "tpl_linee_standard",
    "tpl_corse_standard_orari", "tpl_corse_standard", "tpl_percorsi_tratte", "tpl_percorsi", "tpl_tratte",
    "tpl_calendario",      "tpl_cadenze",    "tpl_rivendite",       "tpl_fermate",              "tpl_comunicazione"};

// Which element stores at most one row of which table, inside which section.
// A level-1 route is stored when its Geom ends, and again for a second Geom
// of the same Itn: both elements count for tpl_percorsi.
const struct ItemRule {
  const char* item;
  const char* section;
  const char* table;
} kItems[] = {
    {"Fmt", "Fermate", "tpl_fermate"},
    {"Riv", "Rivendite", "tpl_rivendite"},
    {"Cad", "Cadenze", "tpl_cadenze"},
    {"Kal", "Calendario", "tpl_calendario"},
    {"Trt", "Tratte", "tpl_tratte"},
    {"Itn", "Percorsi", "tpl_percorsi"},
    {"Geom", "Percorsi", "tpl_percorsi"},
    {"ItnTrt", "Percorsi", "tpl_percorsi_tratte"},
    {"CorsaStd", "Percorsi", "tpl_corse_standard"},
    {"StdFmt", "Percorsi", "tpl_corse_standard_orari"},
    {"Linea", "Lotto", "tpl_linee_standard"},
    {"AzLinea", "Lotto", "tpl_linee_aziendali"},
    {"Corsa", "Lotto", "tpl_corse"},
    {"Periodo", "Lotto", "tpl_periodi"},
};
const char* const kSections[] = {"Fermate", "Rivendite", "Cadenze", "Calendario", "Tratte", "Percorsi", "Lotto"};
constexpr int kSectionCount = sizeof kSections / sizeof kSections[0];
constexpr std::size_t kTableCount = sizeof kTables / sizeof kTables[0];
using TableCounts = std::array<long long, kTableCount>;

std::size_t table_index(const char* table) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (std::strcmp(table, kTables[i]) == 0) return i;
  std::abort();
}

int section_index(const char* name) {
  for (int i = 0; i < kSectionCount; ++i)
    if (strcasecmp(name, kSections[i]) == 0) return i;
  return -1;
}

// An independent parse of the same bytes, in one piece, with Expat's events
// only: for each table, the number of its items whose innermost enclosing
// section of the right kind reaches its end tag. The stage sees the same
// events up to the same first error, so a section it commits is one of these;
// a row beyond this count comes from a section that was never closed.
// (Nesting is well-formed: when an outer section closes, the inner ones
// closed before it, so the innermost one decides.)
class ClosedSectionItems {
 public:
  TableCounts count(const uint8_t* data, std::size_t size) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) std::abort();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, on_start, on_end);
    XML_Parse(p, reinterpret_cast<const char*>(data), static_cast<int>(size), 1);
    XML_ParserFree(p);
    return closed_;
  }

 private:
  struct Frame {
    int section;                            // index in kSections, or -1
    TableCounts items;  // items whose innermost section is this one
  };

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char**) {
    auto& r = *static_cast<ClosedSectionItems*>(self);
    for (const ItemRule& rule : kItems) {
      if (strcasecmp(name, rule.item) != 0) continue;
      const int s = section_index(rule.section);
      if (!r.open_[s].empty()) ++r.frames_[r.open_[s].back()].items[table_index(rule.table)];
    }
    const int s = section_index(name);
    if (s >= 0) r.open_[s].push_back(r.frames_.size());
    r.frames_.push_back(Frame{s, TableCounts{}});
  }

  static void XMLCALL on_end(void* self, const XML_Char*) {
    auto& r = *static_cast<ClosedSectionItems*>(self);
    Frame& f = r.frames_.back();
    if (f.section >= 0) {
      r.open_[f.section].pop_back();
      for (std::size_t t = 0; t < kTableCount; ++t) r.closed_[t] += f.items[t];
    }
    r.frames_.pop_back();
  }

  std::vector<Frame> frames_;
  std::vector<std::size_t> open_[kSectionCount];
  TableCounts closed_{};
};

void abort_unless(bool ok, sqlite3* db, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz harness: %s failed: %s\n", what, sqlite3_errmsg(db));
  std::abort();
}

// The update hook: remembers the first tpl_ table other than the header
// that is written while the connection is in autocommit mode, that is by a
// statement committed on its own rather than in a section's transaction.
void on_update(void* self, int, const char*, const char* table, sqlite3_int64) {
  auto* state = static_cast<std::pair<sqlite3*, std::string*>*>(self);
  if (!state->second->empty() || std::strncmp(table, "tpl_", 4) != 0 || std::strcmp(table, "tpl_comunicazione") == 0)
    return;
  if (sqlite3_get_autocommit(state->first)) *state->second = table;
}

// The R*Tree module of the spatial indexes keeps statements of its own for as
// long as the index is connected (they name their tables as 'main'.'...'),
// and an open blob handle on a node (a statement without SQL text).
bool module_statement(sqlite3_stmt* s) {
  const char* sql = sqlite3_sql(s);
  return !sql || std::strstr(sql, "'main'.'") != nullptr;
}

std::string describe(sqlite3_stmt* s) {
  return std::string(sqlite3_stmt_busy(s) ? "half-stepped " : "") + "statement left: " + sqlite3_sql(s);
}

}  // namespace

Harness::Harness(bool quiet) : quiet_(quiet) {
  devnull_ = ::open("/dev/null", O_WRONLY);
  // The converter's own connection type and settings.
  abort_unless(connection_.open(":memory:") == SQLITE_OK, nullptr, "open");
  db_ = connection_.get();
  std::fflush(stdout);
  const int saved_out = ::dup(1);
  ::dup2(devnull_, 1);
  using namespace vetrix::setup;
  const bool ok = set_up_database(context_);
  std::fflush(stdout);
  ::dup2(saved_out, 1);
  ::close(saved_out);
  abort_unless(ok, db_, "setup");
  for (const char* table : kTables) {
    for (const char* verb : {"SELECT count(*) FROM ", "DELETE FROM "}) {
      sqlite3_stmt* s = nullptr;
      abort_unless(sqlite3_prepare_v2(db_, (verb + std::string(table)).c_str(), -1, &s, nullptr) == SQLITE_OK, db_,
                   "prepare");
      (verb[0] == 'S' ? counts_ : deletes_).push_back(s);
    }
  }
  changes_ = sqlite3_total_changes(db_);
}

Harness::~Harness() {
  for (auto* list : {&counts_, &deletes_})
    for (sqlite3_stmt* s : *list) sqlite3_finalize(s);

  if (devnull_ >= 0) ::close(devnull_);
}

std::string Harness::run(const uint8_t* data, std::size_t size, const std::function<void(sqlite3*)>& after_load) {
  std::FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  if (!in) std::abort();
  int saved_out = -1, saved_err = -1;
  if (quiet_) {
    std::fflush(stdout);
    saved_out = ::dup(1);
    saved_err = ::dup(2);
    ::dup2(devnull_, 1);
    ::dup2(devnull_, 2);
  }
  outside_write_.clear();
  std::pair<sqlite3*, std::string*> hook_state{db_, &outside_write_};
  sqlite3_update_hook(db_, on_update, &hook_state);
  int level = -1;
  const bool result = ingest::load_xml(context_, in, &level);
  std::fclose(in);
  if (after_load) after_load(db_);
  sqlite3_update_hook(db_, nullptr, nullptr);
  if (quiet_) {
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
  }
  std::string violation = check(data, size, result, level);
  cleanup();
  return violation;
}

std::string Harness::check(const uint8_t* data, std::size_t size, int result, int level) {
  if (level < 0 || level > 2) return "level " + std::to_string(level);
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
    if (!own_statement(s) && !module_statement(s))
      return describe(s);
  const bool in_transaction = !sqlite3_get_autocommit(db_);
  if (result == 1 && in_transaction) return "the load succeeded with a transaction open";
  if (!outside_write_.empty()) return outside_write_ + " written outside a transaction";
  // What closing the connection does to a failed load's open section.
  if (in_transaction) abort_unless(sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK, db_, "rollback");
  // Most inputs store nothing: only count after a change.
  if (sqlite3_total_changes(db_) == changes_) return "";
  TableCounts closed = ClosedSectionItems().count(data, size);
  closed[table_index("tpl_comunicazione")] = 1;  // the header row, stored outside the sections
  for (std::size_t t = 0; t < kTableCount; ++t) {
    const long long rows = count_rows(t);
    if (rows > closed[t])
      return std::string(kTables[t]) + " holds " + std::to_string(rows) + " rows, closed sections hold " +
             std::to_string(closed[t]) + " items";
  }
  return "";
}

long long Harness::count_rows(std::size_t table) {
  sqlite3_stmt* s = counts_[table];
  abort_unless(sqlite3_step(s) == SQLITE_ROW, db_, "count");
  const long long n = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  return n;
}

bool Harness::own_statement(sqlite3_stmt* s) const {
  for (const auto* list : {&counts_, &deletes_})
    for (sqlite3_stmt* own : *list)
      if (own == s) return true;
  return false;
}

void Harness::cleanup() {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (sqlite3_total_changes(db_) == changes_) return;
  for (sqlite3_stmt* s : deletes_) {
    abort_unless(sqlite3_step(s) == SQLITE_DONE, db_, "cleanup");
    sqlite3_reset(s);
  }
  changes_ = sqlite3_total_changes(db_);
}

}  // namespace vetrix::fuzz
