#include "derive/checks.hpp"

#include <string>

#include "db/db.hpp"

namespace vetrix::derive {

namespace {

// One check: a query whose rows are the findings, each giving the element
// the finding is about, its report key, the table and the problem.
struct Check {
  const char* element;
  const char* table;
  const char* sql;  // columns: key, problem
};

// A stored YYYY-MM-DD date as the document writes it, DD/MM/YYYY.
#define DOCUMENT_DATE(d) "(substr(" d ", 9, 2) || '/' || substr(" d ", 6, 2) || '/' || substr(" d ", 1, 4))"

// The thresholds are written into the queries where they are used: keep them
// equal to the constants of checks.hpp.
const Check kChecks[] = {
    // A stop farther than 100 m from the line of a route whose standard trips serve it.
    {"Fmt", "tpl_fermate",
     "SELECT 'code=' || f.codice_fermata, printf('stop %.0f m from the line of route %s that serves it', "
     "ST_Distance(f.geometry, p.geometry), p.codice_percorso) "
     "FROM (SELECT DISTINCT s.codice_percorso AS route, o.codice_fermata AS stop "
     "      FROM tpl_corse_standard_orari o JOIN tpl_corse_standard s USING (id_corsa_standard)) AS served "
     "JOIN tpl_percorsi p ON p.codice_percorso = served.route "
     "JOIN tpl_fermate f ON f.codice_fermata = served.stop "
     "WHERE p.geometry IS NOT NULL AND f.geometry IS NOT NULL AND ST_Distance(f.geometry, p.geometry) > 100 "
     "ORDER BY f.codice_fermata, p.codice_percorso"},
    // Consecutive stops of a standard trip: time going backwards, or faster
    // than 120 km/h even with one more minute for the plan's rounding.
    {"StdFmt", "tpl_corse_standard_orari",
     "SELECT 'id=' || id_corsa_standard || ' sub=' || sub, "
     "CASE WHEN arrivo_minuti < previous_departure "
     "THEN printf('arrival at minute %d, before the departure from the previous stop at minute %d', "
     "            arrivo_minuti, previous_departure) "
     "ELSE printf('%.0f m from the previous stop in %d minutes: faster than 120 km/h', "
     "            progressiva_metri - previous_metres, arrivo_minuti - previous_departure) END "
     "FROM (SELECT id_corsa_standard, sub, arrivo_minuti, progressiva_metri, "
     "      lag(partenza_minuti) OVER w AS previous_departure, lag(progressiva_metri) OVER w AS previous_metres "
     "      FROM tpl_corse_standard_orari WINDOW w AS (PARTITION BY id_corsa_standard ORDER BY sub)) "
     "WHERE previous_departure IS NOT NULL AND (arrivo_minuti < previous_departure OR "
     "(progressiva_metri - previous_metres) / 1000.0 > 120 * (arrivo_minuti - previous_departure + 1) / 60.0) "
     "ORDER BY id_corsa_standard, sub"},
    // A gap between consecutive road sections of a route: what a refused section leaves.
    {"ItnTrt", "tpl_percorsi_tratte",
     "SELECT 'route=' || route || ' sub=' || sub, printf('gap of %.1f m after the road section before it', gap) "
     "FROM (SELECT pt.codice_percorso AS route, pt.sub AS sub, "
     "      ST_Distance(ST_EndPoint(lag(t.geometry) OVER w), ST_StartPoint(t.geometry)) AS gap "
     "      FROM tpl_percorsi_tratte pt JOIN tpl_tratte t ON t.id_tratta = pt.id_tratta "
     "      WINDOW w AS (PARTITION BY pt.codice_percorso ORDER BY pt.sub)) "
     "WHERE gap > 1 ORDER BY route, sub"},
    // A trip with no service day.
    {"Corsa", "tpl_corse",
     "SELECT 'id=' || id_corsa, 'trip with no service day' FROM tpl_corse c "
     "WHERE NOT EXISTS (SELECT 1 FROM tpl_giorni g WHERE g.id_corsa = c.id_corsa) ORDER BY id_corsa"},
    // A validity period wholly outside the header's validity dates (malformed
    // dates are reported already); the key gives the dates as the document does.
    {"Periodo", "tpl_periodi",
     "SELECT 'id=' || p.id_corsa || ' inizio=' || " DOCUMENT_DATE("p.data_inizio") " || ' fine=' || "
     DOCUMENT_DATE("p.data_fine") " || ' code=' || p.cadenza, "
     "printf('period %s to %s outside the validity of the plan, %s to %s', p.data_inizio, p.data_fine, "
     "       h.data_inizio, h.data_fine) "
     "FROM tpl_periodi p, tpl_comunicazione h "
     "WHERE p.data_inizio <> '0000-00-00' AND p.data_fine <> '0000-00-00' AND h.data_inizio <> '0000-00-00' "
     "AND h.data_fine <> '0000-00-00' AND (p.data_fine < h.data_inizio OR p.data_inizio > h.data_fine) "
     "ORDER BY p.rowid"},
    // A stop at POINT(0 0), or outside a generous box around Italy (latitude
    // 35-48, longitude 6-19) once in WGS84.
    {"Fmt", "tpl_fermate",
     "SELECT 'code=' || codice_fermata, CASE WHEN x = 0 AND y = 0 THEN 'stop at POINT(0 0)' "
     "ELSE printf('stop at POINT(%.2f %.2f), outside Italy', x, y) END "
     "FROM (SELECT codice_fermata, ST_X(geometry) AS x, ST_Y(geometry) AS y, "
     "      ST_Transform(geometry, 4326) AS wgs84 FROM tpl_fermate WHERE geometry IS NOT NULL) "
     "WHERE (x = 0 AND y = 0) OR wgs84 IS NULL OR ST_Y(wgs84) NOT BETWEEN 35 AND 48 "
     "OR ST_X(wgs84) NOT BETWEEN 6 AND 19 ORDER BY codice_fermata"},
    // Two trips of one line with the same standard trip and departure on a common day.
    {"Corsa", "tpl_corse",
     "SELECT 'id=' || b.id_corsa, printf('same line, standard trip and departure as trip %d on a common day', "
     "a.id_corsa) "
     "FROM tpl_corse a JOIN tpl_corse b ON b.codice_linea_aziendale = a.codice_linea_aziendale "
     "AND b.id_corsa_standard = a.id_corsa_standard AND b.partenza_minuti = a.partenza_minuti "
     "AND b.id_corsa > a.id_corsa "
     "WHERE EXISTS (SELECT 1 FROM tpl_giorni ga JOIN tpl_giorni gb ON gb.id_corsa = b.id_corsa AND gb.data = ga.data "
     "              WHERE ga.id_corsa = a.id_corsa) "
     "ORDER BY b.id_corsa, a.id_corsa"},
};

#undef DOCUMENT_DATE

}  // namespace

std::vector<Finding> find_implausibilities(RunContext& ctx) {
  std::vector<Finding> found;
  for (const Check& check : kChecks) {
    db::Statement findings;
    if (!ctx.connection.prepare(findings, check.sql)) continue;
    findings.each_row([&](const db::Row& row) {
      found.push_back({check.element, std::string(row.text(0)), check.table, std::string(row.text(1))});
    });
  }
  return found;
}

}  // namespace vetrix::derive
