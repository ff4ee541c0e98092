#include "derive/checks.hpp"

#include <string>

#include "context/messages.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"
#include "geo/wgs84.hpp"
#include "report/key.hpp"

namespace vetrix::derive {

namespace {

struct Check;

// How a check that finds its rows in C++ ended.
enum class Found {
  done,     // its findings are added
  failed,   // the database's message is said; the check is skipped
  unsuited  // a value of a type the loaders never store: the query decides
};
using Finder = Found (*)(const db::Connection&, const Check&, std::vector<Finding>&);

// One check: a query whose rows are the findings, each giving the element
// the finding is about, its report key, the table and the problem. Where the
// query is slow, a finder gives the same rows in the same order at a
// fraction of its cost, and the query stays for the values it cannot judge.
struct Check {
  const char* element;
  const char* table;
  const char* sql;  // columns: key, problem, code
  Finder find;
};

Found find_too_fast(const db::Connection& connection, const Check& check, std::vector<Finding>& found);
Found find_outside_italy(const db::Connection& connection, const Check& check, std::vector<Finding>& found);

// A stored YYYY-MM-DD date as the document writes it, DD/MM/YYYY.
#define DOCUMENT_DATE(d) "(substr(" d ", 9, 2) || '/' || substr(" d ", 6, 2) || '/' || substr(" d ", 1, 4))"

// The thresholds are the queries' named parameters, bound from the constants
// of checks.hpp and the box of geo/wgs84.hpp (see bind_thresholds).
const Check kChecks[] = {
    // A stop farther than kFarFromRouteMetres from the line of a route whose standard trips serve it.
    {"Fmt", "tpl_fermate",
     "SELECT " VETRIX_KEY_SQL("code", "f.codice_fermata") ", printf(:check_far_from_route, "
     "ST_Distance(f.geometry, p.geometry), p.codice_percorso), :check_far_from_route_code "
     "FROM (SELECT DISTINCT s.codice_percorso AS route, o.codice_fermata AS stop "
     "      FROM tpl_corse_standard_orari o JOIN tpl_corse_standard s USING (id_corsa_standard)) AS served "
     "JOIN tpl_percorsi p ON p.codice_percorso = served.route "
     "JOIN tpl_fermate f ON f.codice_fermata = served.stop "
     "WHERE p.geometry IS NOT NULL AND f.geometry IS NOT NULL "
     "AND ST_Distance(f.geometry, p.geometry) > :far_from_route_metres "
     "ORDER BY f.codice_fermata, p.codice_percorso", nullptr},
    // Consecutive stops of a standard trip: time going backwards, or faster
    // than kTopSpeedKmh even with one more minute for the plan's rounding.
    {"StdFmt", "tpl_corse_standard_orari",
     "SELECT " VETRIX_KEY_SQL("id", "id_corsa_standard") VETRIX_KEY_SQL_NEXT("sub", "sub") ", "
     "CASE WHEN arrivo_minuti < previous_departure "
     "THEN printf(:check_backwards, arrivo_minuti, previous_departure) "
     "ELSE printf(CASE WHEN arrivo_minuti - previous_departure = 1 THEN :check_too_fast_one ELSE :check_too_fast END, "
     "            progressiva_metri - previous_metres, arrivo_minuti - previous_departure, :top_speed_kmh) END, "
     "CASE WHEN arrivo_minuti < previous_departure THEN :check_backwards_code ELSE :check_too_fast_code END "
     "FROM (SELECT id_corsa_standard, sub, arrivo_minuti, progressiva_metri, "
     "      lag(partenza_minuti) OVER w AS previous_departure, lag(progressiva_metri) OVER w AS previous_metres "
     "      FROM tpl_corse_standard_orari WINDOW w AS (PARTITION BY id_corsa_standard ORDER BY sub)) "
     "WHERE previous_departure IS NOT NULL AND (arrivo_minuti < previous_departure OR "
     "(progressiva_metri - previous_metres) / 1000.0 > "
     ":top_speed_kmh * (arrivo_minuti - previous_departure + 1) / 60.0) "
     "ORDER BY id_corsa_standard, sub",
     find_too_fast},
    // A gap between consecutive road sections of a route: what a refused section leaves.
    {"ItnTrt", "tpl_percorsi_tratte",
     "SELECT " VETRIX_KEY_SQL("route", "route") VETRIX_KEY_SQL_NEXT("sub", "sub") ", printf(:check_section_gap, gap), "
     ":check_section_gap_code "
     "FROM (SELECT pt.codice_percorso AS route, pt.sub AS sub, "
     "      ST_Distance(ST_EndPoint(lag(t.geometry) OVER w), ST_StartPoint(t.geometry)) AS gap "
     "      FROM tpl_percorsi_tratte pt JOIN tpl_tratte t ON t.id_tratta = pt.id_tratta "
     "      WINDOW w AS (PARTITION BY pt.codice_percorso ORDER BY pt.sub)) "
     "WHERE gap > :gap_metres ORDER BY route, sub", nullptr},
    // A trip with no service day.
    {"Corsa", "tpl_corse",
     "SELECT " VETRIX_KEY_SQL("id", "id_corsa") ", printf(:check_no_service_day), :check_no_service_day_code "
     "FROM tpl_corse c "
     "WHERE NOT EXISTS (SELECT 1 FROM tpl_giorni g WHERE g.id_corsa = c.id_corsa) ORDER BY id_corsa", nullptr},
    // A validity period wholly outside the header's validity dates (malformed
    // dates are reported already); the key gives the dates as the document does.
    {"Periodo", "tpl_periodi",
     "SELECT " VETRIX_KEY_SQL("id", "p.id_corsa") VETRIX_KEY_SQL_NEXT("inizio", DOCUMENT_DATE("p.data_inizio"))
         VETRIX_KEY_SQL_NEXT("fine", DOCUMENT_DATE("p.data_fine")) VETRIX_KEY_SQL_NEXT("code", "p.cadenza") ", "
     "printf(:check_outside_validity, p.data_inizio, p.data_fine, h.data_inizio, h.data_fine), "
     ":check_outside_validity_code "
     "FROM tpl_periodi p, tpl_comunicazione h "
     "WHERE p.data_inizio <> '0000-00-00' AND p.data_fine <> '0000-00-00' AND h.data_inizio <> '0000-00-00' "
     "AND h.data_fine <> '0000-00-00' AND (p.data_fine < h.data_inizio OR p.data_inizio > h.data_fine) "
     "ORDER BY p.rowid", nullptr},
    // A stop at POINT(0 0), or outside the generous box around Italy once in WGS84.
    {"Fmt", "tpl_fermate",
     "SELECT " VETRIX_KEY_SQL("code", "codice_fermata") ", CASE WHEN x = 0 AND y = 0 THEN printf(:check_point_zero) "
     "ELSE printf(:check_outside_italy, x, y) END, "
     "CASE WHEN x = 0 AND y = 0 THEN :check_point_zero_code ELSE :check_outside_italy_code END "
     "FROM (SELECT codice_fermata, ST_X(geometry) AS x, ST_Y(geometry) AS y, "
     "      ST_Transform(geometry, 4326) AS wgs84 FROM tpl_fermate WHERE geometry IS NOT NULL) "
     "WHERE (x = 0 AND y = 0) OR wgs84 IS NULL OR ST_Y(wgs84) NOT BETWEEN :min_latitude AND :max_latitude "
     "OR ST_X(wgs84) NOT BETWEEN :min_longitude AND :max_longitude ORDER BY codice_fermata",
     find_outside_italy},
    // Two trips of one line with the same standard trip and departure on a common day.
    {"Corsa", "tpl_corse",
     "SELECT " VETRIX_KEY_SQL("id", "b.id_corsa") ", printf(:check_twin_trip, a.id_corsa), :check_twin_trip_code "
     "FROM tpl_corse a JOIN tpl_corse b ON b.codice_linea_aziendale = a.codice_linea_aziendale "
     "AND b.id_corsa_standard = a.id_corsa_standard AND b.partenza_minuti = a.partenza_minuti "
     "AND b.id_corsa > a.id_corsa "
     "WHERE EXISTS (SELECT 1 FROM tpl_giorni ga JOIN tpl_giorni gb ON gb.id_corsa = b.id_corsa AND gb.data = ga.data "
     "              WHERE ga.id_corsa = a.id_corsa) "
     "ORDER BY b.id_corsa, a.id_corsa", nullptr},
};

#undef DOCUMENT_DATE

// Binds the thresholds a check's query names, and the catalogue's texts and
// codes of its findings (`:name` the text, `:name_code` the code of the
// report's row `name`): a query words its findings with the same format the
// finders below hand SQLite's printf.
void bind_thresholds(db::Statement& query) {
  const struct {
    const char* name;
    double value;
  } kThresholds[] = {
      {":far_from_route_metres", kFarFromRouteMetres},
      {":top_speed_kmh", kTopSpeedKmh},
      {":gap_metres", kGapMetres},
      {":min_latitude", geo::kItaly.min_latitude},
      {":max_latitude", geo::kItaly.max_latitude},
      {":min_longitude", geo::kItaly.min_longitude},
      {":max_longitude", geo::kItaly.max_longitude},
  };
  for (const auto& threshold : kThresholds)
    if (const int at = query.param(threshold.name)) query.real(at, threshold.value);
  const struct {
    const char* text;
    const char* code;
    diag::Problem id;
  } kWords[] = {
#define VETRIX_CHECK_WORDS(name, code, text) {":" #name, ":" #name "_code", diag::Problem::name},
      VETRIX_REPORT_ROWS(VETRIX_CHECK_WORDS)
#undef VETRIX_CHECK_WORDS
  };
  for (const auto& words : kWords) {
    if (const int at = query.param(words.text)) query.text(at, diag::text_of(words.id));
    if (const int at = query.param(words.code)) query.text(at, diag::code_of(words.id));
  }
}

// A finding's text as the queries word it: the catalogue's format through SQLite's printf.
template <diag::Problem id, typename... Args>
std::string text(Args... args) {
  static_assert(diag::arguments_of(diag::text_of(id)) == sizeof...(Args), "the text takes another number of arguments");
  if constexpr (sizeof...(Args) == 0)
    return diag::text_of(id);
  else
    return db::sql_printf(diag::text_of(id), args...);
}

// Runs `sql` and hands each row to `judge`, which adds the row's findings to
// the list it is given and returns false at a value of a type it cannot
// judge (then nothing it found is kept).
template <typename Judge>
Found find_rows(const db::Connection& connection, const char* sql, std::vector<Finding>& found, Judge&& judge) {
  db::Statement rows;
  if (!connection.prepare(rows, sql)) return Found::failed;
  std::vector<Finding> mine;
  bool typed = true;
  const bool read = rows.each_row([&](const db::Row& row) { return typed = judge(row, mine); });
  if (!read) return Found::failed;
  if (!typed) return Found::unsuited;
  found.insert(found.end(), mine.begin(), mine.end());
  return Found::done;
}

// The speed check without its window query: the timetable in key order, each
// stop compared with the one before it of the same standard trip (on a region's
// 1.2 M rows a quarter of the window query's time). The comparison and the
// texts are the query's: integer minutes, metres as reals, SQLite's printf.
Found find_too_fast(const db::Connection& connection, const Check& check, std::vector<Finding>& found) {
  bool have_previous = false;
  long long previous_trip = 0, previous_departure = 0;
  double previous_metres = 0;
  return find_rows(
      connection,
      "SELECT id_corsa_standard, sub, arrivo_minuti, partenza_minuti, progressiva_metri "
      "FROM tpl_corse_standard_orari ORDER BY id_corsa_standard, sub",
      found, [&](const db::Row& row, std::vector<Finding>& mine) {
        for (int col = 0; col < 4; ++col)
          if (row.type(col) != SQLITE_INTEGER) return false;
        if (row.type(4) != SQLITE_FLOAT && row.type(4) != SQLITE_INTEGER) return false;
        const long long trip = row.integer(0), sub = row.integer(1), arrival = row.integer(2);
        const double metres = row.real(4);
        if (have_previous && trip == previous_trip) {
          const long long minutes = arrival - previous_departure;
          const bool backwards = arrival < previous_departure;
          if (backwards || (metres - previous_metres) / 1000.0 > kTopSpeedKmh * (minutes + 1) / 60.0)
            mine.push_back(
                {check.element, report::Key().add("id", std::to_string(trip)).add("sub", std::to_string(sub)).take(),
                 check.table,
                 backwards ? text<diag::Problem::check_backwards>(arrival, previous_departure)
                 : minutes == 1
                     ? text<diag::Problem::check_too_fast_one>(metres - previous_metres, minutes, kTopSpeedKmh)
                     : text<diag::Problem::check_too_fast>(metres - previous_metres, minutes, kTopSpeedKmh),
                 diag::code_of(backwards ? diag::Problem::check_backwards : diag::Problem::check_too_fast)});
        }
        have_previous = true;
        previous_trip = trip;
        previous_departure = row.integer(3);
        previous_metres = metres;
        return true;
      });
}

// The stops' box check with one PROJ transformation for the whole check, the
// one SpatiaLite's Transform(geometry, 4326) applies point by point (which
// sets one up per call: 65 µs a stop).
Found find_outside_italy(const db::Connection& connection, const Check& check, std::vector<Finding>& found) {
  const geo::ToWgs84 to_wgs84;
  return find_rows(
      connection,
      "SELECT codice_fermata, ST_X(geometry), ST_Y(geometry) FROM tpl_fermate "
      "WHERE geometry IS NOT NULL ORDER BY codice_fermata",
      found, [&](const db::Row& row, std::vector<Finding>& mine) {
        if (row.type(1) != SQLITE_FLOAT || row.type(2) != SQLITE_FLOAT) return false;
        const double x = row.real(1), y = row.real(2);
        double latitude = 0, longitude = 0;
        const bool at_zero = x == 0 && y == 0;
        if (at_zero || !to_wgs84.degrees(x, y, latitude, longitude) || !geo::kItaly.holds(latitude, longitude))
          mine.push_back({check.element, report::Key().add("code", row.text(0)).take(), check.table,
                          at_zero ? text<diag::Problem::check_point_zero>()
                                  : text<diag::Problem::check_outside_italy>(x, y),
                          diag::code_of(at_zero ? diag::Problem::check_point_zero
                                                : diag::Problem::check_outside_italy)});
        return true;
      });
}

}  // namespace

std::vector<Finding> find_implausibilities(RunContext& ctx) {
  std::vector<Finding> found;
  for (const Check& check : kChecks) {
    if (check.find) {
      const Found how = check.find(ctx.connection, check, found);
      if (how != Found::unsuited) continue;
    }
    db::Statement findings;
    if (!ctx.connection.prepare(findings, check.sql)) continue;
    bind_thresholds(findings);
    findings.each_row([&](const db::Row& row) {
      found.push_back(
          {check.element, std::string(row.text(0)), check.table, std::string(row.text(1)), std::string(row.text(2))});
    });
  }
  return found;
}

}  // namespace vetrix::derive
