/*
 * Collects differences as rows of a temporary table, then reads them back counted or sorted.
 * create() must run first, because add() and the queries that start with sql_insert() both name
 * that table. The SQL text helpers build worded expressions that such queries can select, so a set
 * of rows is worded inside the engine.
 */
#include "compare/changes.hpp"

namespace vetrix::compare {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::header:
      return diag::text_of(Text::kind_header);
    case Kind::lot:
      return diag::text_of(Text::kind_lot);
    case Kind::stop:
      return diag::text_of(Text::kind_stop);
    case Kind::sales_point:
      return diag::text_of(Text::kind_sales_point);
    case Kind::section:
      return diag::text_of(Text::kind_section);
    case Kind::route:
      return diag::text_of(Text::kind_route);
    case Kind::line:
      return diag::text_of(Text::kind_line);
    case Kind::company_line:
      return diag::text_of(Text::kind_company_line);
    case Kind::standard_trip:
      return diag::text_of(Text::kind_standard_trip);
    case Kind::trip:
      return diag::text_of(Text::kind_trip);
    case Kind::service_days:
      return diag::text_of(Text::kind_service_days);
    case Kind::trips_per_day:
      return diag::text_of(Text::kind_trips_per_day);
  }
  return "";
}

std::string sql_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// With values a and b, "%s to %s" becomes a || ' to ' || b. Values go in unquoted, and || binds
// tighter than arithmetic, so a sum needs its own parentheses. A %s beyond the last value stays as
// literal text.
std::string sql_text(const char* format, std::initializer_list<std::string_view> values) {
  std::string out, piece;
  const std::string_view* value = values.begin();
  const auto piece_done = [&]() {
    if (piece.empty()) return;
    out += (out.empty() ? "" : " || ") + sql_quoted(piece);
    piece.clear();
  };
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && value != values.end()) {
      piece_done();
      out += (out.empty() ? "" : " || ") + std::string(*value++);
      ++p;
    } else {
      piece += *p;
    }
  }
  piece_done();
  // An empty format must still yield a valid expression.
  return out.empty() ? "''" : out;
}

// The count is spliced in twice, so it must give the same result each time. NULL takes the ELSE
// branch.
std::string sql_day_count(const std::string& count) {
  return "CASE " + count + " WHEN 1 THEN " + sql_text<Text::trip_days_one>() + " ELSE " +
         sql_text<Text::trip_days>(count) + " END";
}

bool Changes::create() {
  // `rank` orders the kinds, `num` the numeric codes (ids) as numbers.
  return db_.exec(
      "CREATE TEMP TABLE vetrix_changes (seq INTEGER PRIMARY KEY, rank INTEGER NOT NULL, num INTEGER, "
      "tipo TEXT NOT NULL, codice TEXT NOT NULL, modifica TEXT NOT NULL, campo TEXT NOT NULL, prima TEXT, dopo TEXT, "
      "dettaglio TEXT, linea TEXT)");
}

// The SELECT must give ten values in this order; seq is left out, so SQLite numbers the rows
// itself.
const char* Changes::sql_insert() {
  return "INSERT INTO temp.vetrix_changes (rank, num, tipo, codice, modifica, campo, prima, dopo, dettaglio, linea) ";
}

bool Changes::add(Kind kind, int64_t num, std::string_view code, const char* what, std::string_view field,
                  std::string_view before, std::string_view after, std::string_view detail, std::string_view line) {
  // Prepared on the first call and reused for later rows.
  if (!insert_ && !db_.prepare(insert_, (std::string(sql_insert()) + "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").c_str()))
    return false;
  // The enum's value is the sort key, so reordering Kind reorders the report.
  insert_.integer(1, static_cast<int>(kind));
  insert_.integer64(2, num);
  insert_.text(3, kind_name(kind));
  insert_.text(4, code);
  insert_.text(5, what);
  insert_.text(6, field);
  insert_.text(7, before);
  insert_.text(8, after);
  insert_.text(9, detail);
  insert_.text(10, line);
  return insert_.execute();
}

bool Changes::summarise(Summary& summary) const {
  summary = {};
  db::Statement counts, lines;
  // Within a kind, min(seq) puts the change found first ahead.
  if (!db_.prepare(counts,
                   "SELECT tipo, modifica, count(*) FROM temp.vetrix_changes GROUP BY rank, tipo, modifica "
                   "ORDER BY rank, min(seq)") ||
      !counts.each_row([&](const db::Row& r) {
        summary.counts.push_back({std::string(r.text(0)), std::string(r.text(1)), static_cast<long>(r.integer(2))});
        summary.total += static_cast<long>(r.integer(2));
      }))
    return false;
  // The test on linea also drops NULL, and ties go by line name.
  if (!db_.prepare(lines,
                   "SELECT linea, count(*) FROM temp.vetrix_changes WHERE linea <> '' GROUP BY linea "
                   "ORDER BY 2 DESC, 1 LIMIT ?"))
    return false;
  lines.integer(1, kMostAffected);
  return lines.each_row([&](const db::Row& r) {
    summary.lines.push_back({std::string(r.text(0)), static_cast<long>(r.integer(1))});
  });
}

bool Changes::each(const std::function<void(const Fields&)>& on_row) const {
  db::Statement rows;
  // Sorting by num before codice puts 9 ahead of 10, which text order would reverse.
  if (!db_.prepare(rows,
                   "SELECT tipo, codice, modifica, campo, prima, dopo, dettaglio, linea FROM temp.vetrix_changes "
                   "ORDER BY rank, num, codice, seq"))
    return false;
  return rows.each_row([&](const db::Row& r) {
    Fields f;
    // These are views, not copies: on_row must copy whatever it keeps.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = r.text(static_cast<int>(i));
    on_row(f);
  });
}

}  // namespace vetrix::compare
