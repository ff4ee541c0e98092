// The changes a comparison found, in a form no report form depends on: the
// columns, the rows (kept in a temporary table of the comparison's
// connection, on disk past its cache, so that memory stays flat whatever
// the number of changes) and the summary counted from them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "context/diagnostics.hpp"
#include "context/messages.hpp"
#include "db/connection.hpp"

namespace vetrix::compare {

using Text = diag::CompareText;

// Word `id` of the comparison with its arguments (C strings and numbers,
// checked in number against its format when the program is compiled).
template <Text id, typename... Args>
std::string words(Args... args) {
  static_assert(diag::arguments_of(diag::text_of(id)) == sizeof...(Args), "the text takes another number of arguments");
  return diag::detail::format(diag::text_of(id), args...);
}

// `text` as an SQL string literal (its quotes doubled).
std::string sql_quoted(std::string_view text);
// A text whose only conversions are `%s` as an SQL expression: its fixed
// pieces quoted, each `%s` the next of `values` (SQL expressions), joined by
// `||` (so that a NULL value makes the whole NULL, as a concatenation does).
std::string sql_text(const char* format, std::initializer_list<std::string_view> values);
// Word `id` of the comparison as such an expression.
template <Text id, typename... Values>
std::string sql_text(const Values&... values) {
  static_assert(diag::arguments_of(diag::text_of(id)) == sizeof...(Values), "the text takes another number of values");
  return sql_text(diag::text_of(id), {std::string_view(values)...});
}

// The number of days the SQL expression `count` gives, as words with the
// plural right ("1 giorno", "77 giorni"), as an SQL expression.
std::string sql_day_count(const std::string& count);

// The columns of every row, in order.
inline constexpr std::array<const char*, 8> kColumns = {
    diag::text_of(Text::column_kind),   diag::text_of(Text::column_code),  diag::text_of(Text::column_change),
    diag::text_of(Text::column_field),  diag::text_of(Text::column_before), diag::text_of(Text::column_after),
    diag::text_of(Text::column_detail), diag::text_of(Text::column_line)};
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
inline constexpr const char* added = diag::text_of(Text::change_added);
inline constexpr const char* removed = diag::text_of(Text::change_removed);
inline constexpr const char* moved = diag::text_of(Text::change_moved);
inline constexpr const char* renamed = diag::text_of(Text::change_renamed);
inline constexpr const char* changed = diag::text_of(Text::change_changed);
inline constexpr const char* geometry = diag::text_of(Text::change_geometry);
inline constexpr const char* stops = diag::text_of(Text::change_stops);
inline constexpr const char* timetable = diag::text_of(Text::change_timetable);
inline constexpr const char* days_added = diag::text_of(Text::change_days_added);
inline constexpr const char* days_removed = diag::text_of(Text::change_days_removed);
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
