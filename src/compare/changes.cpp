#include "compare/changes.hpp"

namespace vetrix::compare {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::header:
      return "intestazione";
    case Kind::lot:
      return "lotto";
    case Kind::stop:
      return "fermata";
    case Kind::sales_point:
      return "rivendita";
    case Kind::section:
      return "tratta";
    case Kind::route:
      return "percorso";
    case Kind::line:
      return "linea";
    case Kind::company_line:
      return "linea aziendale";
    case Kind::standard_trip:
      return "corsa standard";
    case Kind::trip:
      return "corsa";
    case Kind::service_days:
      return "giorni di servizio";
    case Kind::trips_per_day:
      return "corse per giorno";
  }
  return "";
}

bool Changes::create() {
  // `rank` orders the kinds, `num` the numeric codes (ids) as numbers.
  return db_.exec(
      "CREATE TEMP TABLE vetrix_changes (seq INTEGER PRIMARY KEY, rank INTEGER NOT NULL, num INTEGER, "
      "tipo TEXT NOT NULL, codice TEXT NOT NULL, modifica TEXT NOT NULL, campo TEXT NOT NULL, prima TEXT, dopo TEXT, "
      "dettaglio TEXT, linea TEXT)");
}

const char* Changes::sql_insert() {
  return "INSERT INTO temp.vetrix_changes (rank, num, tipo, codice, modifica, campo, prima, dopo, dettaglio, linea) ";
}

bool Changes::add(Kind kind, int64_t num, std::string_view code, const char* what, std::string_view field,
                  std::string_view before, std::string_view after, std::string_view detail, std::string_view line) {
  if (!insert_ && !db_.prepare(insert_, (std::string(sql_insert()) + "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)").c_str()))
    return false;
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
  if (!db_.prepare(counts,
                   "SELECT tipo, modifica, count(*) FROM temp.vetrix_changes GROUP BY rank, tipo, modifica "
                   "ORDER BY rank, min(seq)") ||
      !counts.each_row([&](const db::Row& r) {
        summary.counts.push_back({std::string(r.text(0)), std::string(r.text(1)), static_cast<long>(r.integer(2))});
        summary.total += static_cast<long>(r.integer(2));
      }))
    return false;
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
  if (!db_.prepare(rows,
                   "SELECT tipo, codice, modifica, campo, prima, dopo, dettaglio, linea FROM temp.vetrix_changes "
                   "ORDER BY rank, num, codice, seq"))
    return false;
  return rows.each_row([&](const db::Row& r) {
    Fields f;
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = r.text(static_cast<int>(i));
    on_row(f);
  });
}

}  // namespace vetrix::compare
