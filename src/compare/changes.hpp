// The changes a comparison found, in a form no report form depends on: the
// columns, the rows (kept in a temporary table of the comparison's
// connection, on disk past its cache, so that memory stays flat whatever
// the number of changes) and the summary counted from them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace vetrix::compare {

// The columns of every row, in order.
inline constexpr std::array<const char*, 8> kColumns = {"tipo",  "codice", "modifica",  "campo",
                                                        "prima", "dopo",   "dettaglio", "linea"};
using Fields = std::array<std::string_view, kColumns.size()>;

// The kinds of thing compared, in the order of the report; `tipo` of a row.
enum class Kind : int {
  header,
  lot,
  stop,
  sales_point,
  section,
  route,
  line,
  company_line,
  standard_trip,
  trip,
  service_days,
  trips_per_day,
};
const char* kind_name(Kind kind);

// The kinds of change; `modifica` of a row.
namespace change {
inline constexpr const char* added = "aggiunta";
inline constexpr const char* removed = "rimozione";
inline constexpr const char* moved = "spostamento";
inline constexpr const char* renamed = "cambio nome";
inline constexpr const char* changed = "modifica";
inline constexpr const char* geometry = "geometria";
inline constexpr const char* stops = "fermate";
inline constexpr const char* timetable = "orario";
inline constexpr const char* days_added = "giorni aggiunti";
inline constexpr const char* days_removed = "giorni rimossi";
}  // namespace change

struct SummaryCount {
  std::string kind, change;
  long count = 0;
};
struct LineCount {
  std::string line;
  long changes = 0;
};
struct Summary {
  long total = 0;
  std::vector<SummaryCount> counts;  // per kind and change, in report order
  std::vector<LineCount> lines;      // the lines most affected, most first (at most kMostAffected)
};
inline constexpr int kMostAffected = 5;

class Changes {
 public:
  explicit Changes(const db::Connection& connection) : db_(connection) {}
  // Creates the temporary table; false after saying why.
  bool create();
  // The statement that stores one row: INSERT INTO temp.vetrix_changes
  // (rank, num, tipo, codice, modifica, campo, prima, dopo, dettaglio, linea).
  // Set queries insert with it as a prefix of their SELECT (see sql_insert).
  static const char* sql_insert();
  // Stores one row from C++; false after saying the engine's message.
  bool add(Kind kind, int64_t num, std::string_view code, const char* what, std::string_view field,
           std::string_view before, std::string_view after, std::string_view detail, std::string_view line);
  // The summary of what is stored.
  bool summarise(Summary& summary) const;
  // Every row in report order (kind, code, the order found).
  bool each(const std::function<void(const Fields&)>& on_row) const;

 private:
  const db::Connection& db_;
  db::Statement insert_;
};

}  // namespace vetrix::compare
