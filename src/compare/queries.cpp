/*
 * Finds the differences between the old database and the main one and stores them in the changes
 * table. A Thing describes a table with its keys and labels, and the shared helpers build SQL from
 * it for added and removed rows, differing fields, moved geometry and stop sequences. Simple
 * differences are stored inside the engine by INSERT … SELECT, while those needing grouping or
 * wording are read row by row and stored through Changes::add. Both plans must be reachable on one
 * connection, as `main` and `old`. The compare functions return false at the first failure,
 * leaving the rows stored before it.
 */
#include "compare/queries.hpp"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "compare/days.hpp"

namespace vetrix::compare {

namespace {

// A thing compared: its table, the columns that match a row of one plan
// with a row of the other, and how a row is named. Expressions write `$X.`
// for the row's alias and `$S.` for its database (main or old), so that the
// same text serves both plans.
struct Thing {
  // Written as an integer into the first column of the stored row, its rank, so the numeric values
  // of Kind matter to the stored data.
  Kind kind;
  const char* table;
  // An empty list makes join_on pair all rows of both tables, which suits a table holding one row
  // per plan, as the header is read.
  std::vector<const char*> keys;
  std::string code;         // the code shown (text)
  const char* num;          // the code as a number, for the order of numeric ids ("NULL" for texts)
  std::string detail;       // what an added or removed row says of itself
  const char* line = "''";  // the company line the row belongs to
};

// A compared column: its name in the report, its value expression and the
// change a difference is.
struct Field {
  const char* name;
  std::string value;
  const char* change;
};

// `expr` for the row `alias` of database `schema`.
std::string with_names(std::string expr, const std::string& alias, const std::string& schema) {
  // Both loops end because the replacement text never contains the mark it replaces. With alias
  // `n` and schema `old`, `$S.tpl_lotti AS l WHERE l.id_lotto = $X.id_lotto` becomes
  // `old.tpl_lotti AS l WHERE l.id_lotto = n.id_lotto`. An expression's own aliases must therefore
  // differ from the `o` and `n` used for the compared rows.
  for (std::size_t at; (at = expr.find("$X.")) != std::string::npos;) expr.replace(at, 3, alias + ".");
  for (std::size_t at; (at = expr.find("$S.")) != std::string::npos;) expr.replace(at, 3, schema + ".");
  return expr;
}

// The columns every stored row begins with: rank, num, tipo, codice.
std::string head(const Thing& t, const std::string& alias, const std::string& schema) {
  return std::to_string(static_cast<int>(t.kind)) + ", " + with_names(t.num, alias, schema) + ", " +
         sql_quoted(kind_name(t.kind)) + ", " + with_names(t.code, alias, schema);
}

std::string join_on(const Thing& t) {
  std::string on;
  // The old row is `o` and the new one `n`; two keys give `o.sigla_linea = n.sigla_linea AND
  // o.id_ente = n.id_ente`. A plain `=` never matches NULL, so a row with a NULL key has no
  // counterpart.
  for (const char* k : t.keys) on += std::string(on.empty() ? "" : " AND ") + "o." + k + " = n." + k;
  return on.empty() ? "1" : on;
}

// Runs one INSERT … SELECT; `metres`, when given, is its parameter ?1.
bool run(const db::Connection& db, const std::string& sql, const double* metres = nullptr) {
  db::Statement s;
  if (!db.prepare(s, sql.c_str())) return false;
  if (metres) s.real(1, *metres);
  return s.execute();
}

// Rows of one plan whose key the other lacks: added (in main only) and
// removed (in old only).
bool presence(const db::Connection& db, const Thing& t) {
  // The same query runs twice with the plans swapped. Here `n` stands for the row that exists,
  // also when it comes from the old plan, so the detail and the line of a removed row are read
  // from `old`.
  for (const bool added : {true, false}) {
    const std::string in = added ? "main" : "old", other = added ? "old" : "main";
    const std::string sql = std::string(Changes::sql_insert()) + "SELECT " + head(t, "n", in) + ", " +
                            sql_quoted(added ? change::added : change::removed) + ", '', '', '', " +
                            with_names(t.detail, "n", in) + ", " + with_names(t.line, "n", in) + " FROM " + in + "." + t.table +
                            " AS n WHERE NOT EXISTS (SELECT 1 FROM " + other + "." + t.table + " AS o WHERE " +
                            join_on(t) + ")";
    if (!run(db, sql)) return false;
  }
  return true;
}

// Rows of both plans whose field differs: one row per field, old and new value.
bool fields(const db::Connection& db, const Thing& t, const std::vector<Field>& compared) {
  // One statement per field, so a row with three differing fields gives three changes. IS NOT
  // treats NULL as a value: NULL against NULL is no difference, NULL against a text is one, where
  // `<>` would drop it.
  for (const Field& f : compared) {
    const std::string before = with_names(f.value, "o", "old"), after = with_names(f.value, "n", "main");
    const std::string sql = std::string(Changes::sql_insert()) + "SELECT " + head(t, "n", "main") + ", " +
                            sql_quoted(f.change) + ", " + sql_quoted(f.name) + ", " + before + ", " + after + ", '', " +
                            with_names(t.line, "n", "main") + " FROM main." + t.table + " AS n JOIN old." + t.table +
                            " AS o ON " + join_on(t) + " WHERE (" + before + ") IS NOT (" + after + ")";
    if (!run(db, sql)) return false;
  }
  return true;
}

// Points of both plans that moved farther than `metres` (?1), or gained or
// lost their coordinates.
bool moved_points(const db::Connection& db, const Thing& t, double metres) {
  // SQL for one end of the move: the coordinates as text, or an empty text where the plan has no
  // geometry.
  const auto at = [](const std::string& g) {
    return "CASE WHEN " + g + " IS NULL THEN '' ELSE printf(" + sql_quoted(diag::text_of(Text::point_at)) + ", ST_X(" +
           g + "), ST_Y(" + g + ")) END";
  };
  // The inner query drops identical geometries before their distance matters. A NULL distance, as
  // when one side has no geometry, is stored as `changed` instead of `moved`. The comparison with
  // ?1 is strict: at 1 metre, a stop moved by exactly 1.0 is not reported and one moved by 1.2 is.
  // The leading columns are written out rather than taken from head(), because the alias `n` is
  // not visible outside the inner query.
  const std::string sql =
      std::string(Changes::sql_insert()) + "SELECT " + std::to_string(static_cast<int>(t.kind)) + ", NULL, " +
      sql_quoted(kind_name(t.kind)) + ", code, CASE WHEN d IS NULL THEN " + sql_quoted(change::changed) + " ELSE " +
      sql_quoted(change::moved) + " END, 'geometry', " + at("og") + ", " + at("ng") +
      ", CASE WHEN d IS NULL THEN '' ELSE printf(" + sql_quoted(diag::text_of(Text::moved_by)) +
      ", d) END, '' FROM (SELECT " + with_names(t.code, "n", "main") +
      " AS code, o.geometry AS og, n.geometry AS ng, ST_Distance(o.geometry, n.geometry) AS d FROM main." + t.table +
      " AS n JOIN old." + t.table + " AS o ON " + join_on(t) +
      " WHERE o.geometry IS NOT n.geometry) WHERE d IS NULL OR d > ?1";
  return run(db, sql, &metres);
}

// Lines of both plans whose largest distance from each other (Hausdorff)
// exceeds `metres` (?1), or that gained or lost their geometry.
bool moved_lines(const db::Connection& db, const Thing& t, double metres) {
  const auto of = [](const std::string& g) {
    return "CASE WHEN " + g + " IS NULL THEN '' ELSE printf(" + sql_quoted(diag::text_of(Text::line_shape)) +
           ", ST_NPoints(" + g + "), ST_Length(" + g + ")) END";
  };
  // Built like the query for points, with two differences: `num` is carried out of the inner query
  // so that numeric ids keep their order, and a geometry gained or lost has the same change as one
  // that moved.
  const std::string sql =
      std::string(Changes::sql_insert()) + "SELECT " + std::to_string(static_cast<int>(t.kind)) + ", num, " +
      sql_quoted(kind_name(t.kind)) + ", code, " + sql_quoted(change::geometry) + ", 'geometry', " + of("og") + ", " +
      of("ng") + ", CASE WHEN d IS NULL THEN '' ELSE printf(" + sql_quoted(diag::text_of(Text::line_moved_by)) +
      ", d) END, '' FROM (SELECT " +
      with_names(t.num, "n", "main") + " AS num, " + with_names(t.code, "n", "main") +
      " AS code, o.geometry AS og, n.geometry AS ng, HausdorffDistance(o.geometry, n.geometry) AS d FROM main." +
      t.table + " AS n JOIN old." + t.table + " AS o ON " + join_on(t) +
      " WHERE o.geometry IS NOT n.geometry) WHERE d IS NULL OR d > ?1";
  return run(db, sql, &metres);
}

// Stop codes of a sequence given as blank-separated codes, a code repeated
// right after itself (the end of one section, the start of the next) once.
std::vector<std::string> stops_of(std::string_view seq) {
  // Only neighbours are merged: `A B B C` gives A, B, C, while `A B A` keeps both visits to A.
  std::vector<std::string> out;
  std::istringstream in{std::string(seq)};
  for (std::string code; in >> code;)
    if (out.empty() || out.back() != code) out.push_back(code);
  return out;
}

std::string joined(const std::vector<std::string>& codes, const char* sep) {
  std::string out;
  for (const std::string& c : codes) out += (out.empty() ? "" : sep) + c;
  return out;
}

// Rows of both plans whose stop sequence (`seq`, an expression of
// blank-separated codes) differs: which stops came in, which went out.
bool sequences(const db::Connection& db, Changes& changes, const Thing& t, const std::string& seq) {
  // The two sequences become columns `b` and `a` of a subquery, so that they can be compared by
  // name. The subquery takes the alias `n` again and passes on n.*, which lets the code, the
  // number and the line be written with the same alias outside it.
  const std::string before = with_names(seq, "o", "old"), after = with_names(seq, "n", "main");
  const std::string sql = "SELECT " + with_names(t.num, "n", "main") + ", " + with_names(t.code, "n", "main") + ", b, a, " +
                          with_names(t.line, "n", "main") + " FROM (SELECT n.*, " + before + " AS b, " + after +
                          " AS a FROM main." + t.table + " AS n JOIN old." + t.table + " AS o ON " + join_on(t) +
                          ") AS n WHERE b IS NOT a";
  db::Statement s;
  if (!db.prepare(s, sql.c_str())) return false;
  // Storing can fail while reading succeeds, so the two results are kept apart and both are tested
  // at the end.
  bool stored = true;
  const bool read = s.each_row([&](const db::Row& r) {
    const std::vector<std::string> was = stops_of(r.text(2)), is = stops_of(r.text(3));
    if (was == is) return true;  // the same stops once a repeated joint is dropped
    // The sets answer whether a stop is in the other plan; the vectors keep the order of service,
    // which the sets lose. With A B C before and A D C now, D came in and B went out. The search
    // in `in` and `out` names a stop once even if it is served twice.
    const std::set<std::string> was_set(was.begin(), was.end()), is_set(is.begin(), is.end());
    std::vector<std::string> in, out;
    for (const std::string& c : is)
      if (!was_set.count(c) && std::find(in.begin(), in.end(), c) == in.end()) in.push_back(c);
    for (const std::string& c : was)
      if (!is_set.count(c) && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    const std::string came = words<Text::stops_in>(joined(in, ", ").c_str()),
                      went = words<Text::stops_out>(joined(out, ", ").c_str());
    // The last case is a sequence that differs with no stop gained or lost: A B C turned into A C
    // B, or A B turned into A B A.
    const std::string detail = !in.empty() && !out.empty() ? words<Text::stops_in_and_out>(came.c_str(), went.c_str())
                               : !in.empty()                ? came
                               : !out.empty()               ? went
                                                            : diag::text_of(Text::stops_reordered);
    stored = changes.add(t.kind, r.integer(0), r.text(1), change::stops, diag::text_of(Text::field_stops),
                         joined(was, " "), joined(is, " "), detail, r.text(4));
    return stored;
  });
  return read && stored;
}

// A date column as DD/MM/YYYY, or as stored when it is no date.
#define VETRIX_DATE(col) "coalesce(strftime('%d/%m/%Y', " col "), " col ")"

// A minute of the day as HH:MM.
#define VETRIX_CLOCK(col) "printf('%02d:%02d', " col " / 60, " col " % 60)"

}  // namespace

bool compare_header(const db::Connection& db, Changes& changes) {
  (void)changes;
  // Without keys the header row of one plan is paired with that of the other, so only its fields
  // are compared and presence() is not called for it.
  const Thing header{Kind::header, "tpl_comunicazione", {}, "''", "NULL", "''"};
  // The company is shown as its id followed by its name when the plan's own table has one. Since
  // that text is what gets compared, the same id under another name is also a change.
  const std::vector<Field> compared = {
      {"data_inizio", VETRIX_DATE("$X.data_inizio"), change::changed},
      {"data_fine", VETRIX_DATE("$X.data_fine"), change::changed},
      {"id_azienda",
       "$X.id_azienda || coalesce(' ' || (SELECT denominazione FROM $S.tpl_aziende AS a WHERE a.id_azienda = "
       "$X.id_azienda), '')",
       change::changed},
      {"data_ricezione", VETRIX_DATE("$X.data_ricezione"), change::changed},
  };
  if (!fields(db, header, compared)) return false;
  // The lot is the header's: another lot is one removed and one added, the
  // same lot under another name a rename.
  const Thing lot{Kind::lot, "tpl_comunicazione", {"id_lotto"}, "CAST($X.id_lotto AS TEXT)", "$X.id_lotto",
                  "coalesce((SELECT denominazione FROM $S.tpl_lotti AS l WHERE l.id_lotto = $X.id_lotto), '')"};
  // Must cover the case of two different lots by itself: the join by id_lotto in the next call
  // then finds no pair, so no rename is reported as well.
  if (!presence(db, lot)) return false;
  return fields(db, lot,
                {{"denominazione", "(SELECT denominazione FROM $S.tpl_lotti AS l WHERE l.id_lotto = $X.id_lotto)",
                  change::renamed}});
}

bool compare_points(const db::Connection& db, Changes& changes, double metres) {
  (void)changes;
  // The code is text, so `num` is "NULL" and no numeric order applies. Matching is by code alone:
  // a stop given another code appears as one removed and one added, even at the same place.
  const Thing stop{Kind::stop, "tpl_fermate", {"codice_fermata"}, "$X.codice_fermata", "NULL", "$X.denominazione"};
  // The calls are chained so that the first failing statement skips the rest and ends the
  // comparison.
  if (!presence(db, stop) ||
      !fields(db, stop,
              {{"denominazione", "$X.denominazione", change::renamed},
               {"ubicazione", "$X.ubicazione", change::changed}}) ||
      !moved_points(db, stop, metres))
    return false;
  const Thing sales{Kind::sales_point, "tpl_rivendite", {"codice_rivendita"}, "$X.codice_rivendita", "NULL",
                    "$X.denominazione"};
  return presence(db, sales) &&
         fields(db, sales,
                {{"denominazione", "$X.denominazione", change::renamed},
                 {"ragione_sociale", "$X.ragione_sociale", change::changed},
                 {"ubicazione", "$X.ubicazione", change::changed},
                 {"chiusura", "$X.chiusura", change::changed}}) &&
         moved_points(db, sales, metres);
}

bool compare_network(const db::Connection& db, Changes& changes, double metres) {
  // A section is compared as a sequence of two stops, its start and its end, so a changed end is
  // reported as a stop in and a stop out. The id is numeric and goes into `num` as well as, cast
  // to text, into the code.
  const Thing section{Kind::section, "tpl_tratte", {"id_tratta"}, "CAST($X.id_tratta AS TEXT)", "$X.id_tratta",
                      sql_text<Text::section_detail>("$X.codice_fermata_inizio", "$X.codice_fermata_fine")};
  if (!presence(db, section) ||
      !fields(db, section, {{"lunghezza_metri", "$X.lunghezza_metri", change::changed}}) ||
      !sequences(db, changes, section, "($X.codice_fermata_inizio || ' ' || $X.codice_fermata_fine)") ||
      !moved_lines(db, section, metres))
    return false;
  const Thing route{Kind::route, "tpl_percorsi", {"codice_percorso"}, "$X.codice_percorso", "NULL",
                    "coalesce($X.denominazione, '')"};
  // A route's stops: those of its sections in order (level 2), else the
  // timetable of its first standard trip (level 1).
  const char* route_stops =
      "coalesce((SELECT group_concat(s, ' ') FROM (SELECT t.codice_fermata_inizio || ' ' || t.codice_fermata_fine "
      "AS s FROM $S.tpl_percorsi_tratte AS pt JOIN $S.tpl_tratte AS t ON t.id_tratta = pt.id_tratta WHERE "
      "pt.codice_percorso = $X.codice_percorso ORDER BY pt.sub)), (SELECT group_concat(codice_fermata, ' ') FROM "
      "(SELECT codice_fermata FROM $S.tpl_corse_standard_orari WHERE id_corsa_standard = (SELECT "
      "min(id_corsa_standard) FROM $S.tpl_corse_standard AS cs WHERE cs.codice_percorso = $X.codice_percorso) "
      "ORDER BY sub)))";
  // The stop expression repeats the joints: sections A–B and B–C give `A B B C`, which sequences()
  // reduces to A, B, C. This is also why a plan with sections can be compared with one that has
  // only timetables for the route. The inner ORDER BY is there to give group_concat the stops in
  // order of `sub`.
  return presence(db, route) &&
         fields(db, route,
                {{"denominazione", "$X.denominazione", change::renamed},
                 {"lunghezza_metri", "$X.lunghezza_metri", change::changed}}) &&
         sequences(db, changes, route, route_stops) && moved_lines(db, route, metres);
}

bool compare_lines(const db::Connection& db, Changes& changes) {
  (void)changes;
  // A standard line is identified by two columns, and this expression joins them into the one text
  // shown as its code. The company lines use it too, to name the standard line they belong to.
  const std::string line_code = sql_text<Text::line_code>("$X.sigla_linea", "$X.id_ente");
  const Thing line{Kind::line, "tpl_linee_standard", {"sigla_linea", "id_ente"}, line_code, "NULL", "$X.denominazione"};
  if (!presence(db, line) ||
      !fields(db, line,
              {{"denominazione", "$X.denominazione", change::renamed},
               {"descrizione_percorso", "$X.descrizione_percorso", change::changed}}))
    return false;
  // The first Thing here to fill `line`: a company line belongs to itself, so its own code is
  // stored there.
  const Thing company{Kind::company_line,
                      "tpl_linee_aziendali",
                      {"codice_linea_aziendale"},
                      "$X.codice_linea_aziendale",
                      "NULL",
                      sql_text<Text::company_line_detail>("$X.sigla_linea", "$X.id_ente"),
                      "$X.codice_linea_aziendale"};
  return presence(db, company) &&
         fields(db, company, {{diag::text_of(Text::field_standard_line), line_code, change::renamed}});
}

bool compare_standard_trips(const db::Connection& db, Changes& changes) {
  // The detail of an added or removed standard trip names its route and its duration. Its stop
  // order and its timetable are compared separately below, so a trip can have both kinds of
  // change.
  const Thing std_trip{Kind::standard_trip, "tpl_corse_standard", {"id_corsa_standard"},
                       "CAST($X.id_corsa_standard AS TEXT)", "$X.id_corsa_standard",
                       sql_text<Text::standard_trip_detail>("$X.codice_percorso", "$X.durata_minuti")};
  if (!presence(db, std_trip) ||
      !fields(db, std_trip,
              {{"codice_percorso", "$X.codice_percorso", change::changed},
               {"durata_minuti", "$X.durata_minuti", change::changed}}) ||
      !sequences(db, changes, std_trip,
                 "(SELECT group_concat(codice_fermata, ' ') FROM (SELECT codice_fermata FROM "
                 "$S.tpl_corse_standard_orari AS s WHERE s.id_corsa_standard = $X.id_corsa_standard ORDER BY sub))"))
    return false;
  // The timetable: a stop of one plan is the same stop of the other by its
  // code and how many times the trip served it before; its shift is the
  // change of its departure (else of its arrival) in minutes. Only the
  // standard trips whose timetable differs are read stop by stop.
  const char* sql =
      "WITH differing AS (SELECT n.id_corsa_standard AS id FROM main.tpl_corse_standard AS n JOIN "
      "old.tpl_corse_standard AS o ON o.id_corsa_standard = n.id_corsa_standard WHERE (SELECT "
      "group_concat(codice_fermata || ' ' || arrivo_minuti || ' ' || partenza_minuti, ' ') FROM (SELECT * FROM "
      "old.tpl_corse_standard_orari AS s WHERE s.id_corsa_standard = n.id_corsa_standard ORDER BY sub)) IS NOT "
      "(SELECT group_concat(codice_fermata || ' ' || arrivo_minuti || ' ' || partenza_minuti, ' ') FROM (SELECT * "
      "FROM main.tpl_corse_standard_orari AS s WHERE s.id_corsa_standard = n.id_corsa_standard ORDER BY sub))), "
      "o AS (SELECT s.id_corsa_standard AS id, s.sub, s.codice_fermata AS f, s.arrivo_minuti AS a, "
      "s.partenza_minuti AS p, row_number() OVER (PARTITION BY s.id_corsa_standard, s.codice_fermata ORDER BY "
      "s.sub) AS k FROM old.tpl_corse_standard_orari AS s JOIN differing AS d ON d.id = s.id_corsa_standard), "
      "n AS (SELECT s.id_corsa_standard AS id, s.sub, s.codice_fermata AS f, s.arrivo_minuti AS a, "
      "s.partenza_minuti AS p, row_number() OVER (PARTITION BY s.id_corsa_standard, s.codice_fermata ORDER BY "
      "s.sub) AS k FROM main.tpl_corse_standard_orari AS s JOIN differing AS d ON d.id = s.id_corsa_standard) "
      "SELECT n.id, n.f, CASE WHEN n.p <> o.p THEN n.p - o.p ELSE n.a - o.a END FROM n JOIN o ON o.id = n.id AND "
      "o.f = n.f AND o.k = n.k WHERE n.a <> o.a OR n.p <> o.p ORDER BY n.id, n.sub";
  // The rows come ordered by trip and then by the new plan's stop order, which the grouping below
  // depends on. A stop served twice is paired first visit with first, second with second. A
  // departure going from 480 to 485 gives 5; with equal departures, an arrival going from 478 to
  // 476 gives -2. Stops found in one plan only have no pair and are left to the sequence
  // comparison.
  db::Statement s;
  if (!db.prepare(s, sql)) return false;
  struct Shift {
    std::string stop;
    long minutes;
  };
  int64_t current = 0;
  std::vector<Shift> shifts;  // of one standard trip: its stops, a few dozen at most
  const auto signed_minutes = [](long m) { return (m > 0 ? "+" : "") + std::to_string(m); };
  // Folds the shifts gathered for `current` into one change and empties the list. With no shifts
  // it stores nothing and succeeds, which covers the first row read and a query without rows.
  const auto flush = [&]() {
    if (shifts.empty()) return true;
    long least = shifts.front().minutes, most = least;
    std::string list;
    constexpr std::size_t kListed = 10;
    // The extremes are taken over all the stops, even those beyond the ten that are listed. Shifts
    // of 5, 5 and 7 minutes give the range from +5 to +7, while 5, 5 and 5 give the single value
    // +5.
    for (std::size_t i = 0; i < shifts.size(); ++i) {
      least = std::min(least, shifts[i].minutes);
      most = std::max(most, shifts[i].minutes);
      if (i < kListed)
        list += (i ? ", " : "") +
                words<Text::shifted_stop>(shifts[i].stop.c_str(), signed_minutes(shifts[i].minutes).c_str());
    }
    if (shifts.size() > kListed) list += ", …";
    const long n = static_cast<long>(shifts.size());
    const std::string count = n == 1 ? words<Text::shifted_stops_one>(n) : words<Text::shifted_stops>(n);
    const std::string range =
        least == most ? words<Text::shift_by>(signed_minutes(least).c_str())
                      : words<Text::shift_between>(signed_minutes(least).c_str(), signed_minutes(most).c_str());
    // The first and last entries are the first and last shifted stops in trip order, not the ends
    // of the trip.
    const std::string span =
        n == 1 ? words<Text::shift_at>(shifts.front().stop.c_str())
               : words<Text::shift_from_to>(shifts.front().stop.c_str(), shifts.back().stop.c_str());
    const std::string detail =
        words<Text::timetable_shift>(count.c_str(), range.c_str(), span.c_str(), list.c_str());
    // The old and new value stay empty because the difference is spread over many stops; the
    // detail carries it all.
    const bool ok = changes.add(Kind::standard_trip, current, std::to_string(current), change::timetable,
                                diag::text_of(Text::field_minutes), "", "", detail, "");
    shifts.clear();
    return ok;
  };
  bool stored = true;
  const bool read = s.each_row([&](const db::Row& r) {
    if (r.integer(0) != current) {
      // Has to run before `current` changes, since flush() stores the gathered shifts under that
      // id.
      stored = flush();
      current = r.integer(0);
    }
    shifts.push_back({std::string(r.text(1)), static_cast<long>(r.integer(2))});
    return stored;
  });
  // The last trip has no following row to trigger its flush, so it is stored here, unless reading
  // or storing has already failed.
  return read && stored && flush();
}

bool compare_trips(const db::Connection& db, Changes& changes) {
  (void)changes;
  // Counted in the plan the row comes from, because `$S.` is replaced by that plan's schema; a
  // removed trip thus tells the days it had.
  const std::string trip_days =
      sql_day_count("(SELECT count(*) FROM $S.tpl_giorni AS g WHERE g.id_corsa = $X.id_corsa)");
  // The departure is shown from minutes: 485 gives 08:05. The hour is not wrapped at midnight, so
  // 1450 gives 24:10.
  const Thing trip{Kind::trip,
                   "tpl_corse",
                   {"id_corsa"},
                   "CAST($X.id_corsa AS TEXT)",
                   "$X.id_corsa",
                   sql_text<Text::trip_detail>("$X.codice_linea_aziendale", VETRIX_CLOCK("$X.partenza_minuti"),
                                               "$X.id_corsa_standard", trip_days),
                   "$X.codice_linea_aziendale"};
  // A period as the plan has it, marked when it excludes its days.
  const std::string period = sql_text<Text::period>(VETRIX_DATE("data_inizio"), VETRIX_DATE("data_fine"), "cadenza");
  // All the periods of a trip become one text, compared as a whole. They are sorted by dates and
  // cadence so that another storage order is not a difference, and one altered period shows the
  // complete old and new lists. A trip without periods gives NULL, which fields() tells apart from
  // a text.
  const std::string periods = "(SELECT group_concat(p, '; ') FROM (SELECT CASE WHEN periodo_esclusione = 1 THEN " +
                              sql_text<Text::period_excluded>(period) + " ELSE " + period +
                              " END AS p FROM $S.tpl_periodi AS p WHERE p.id_corsa = $X.id_corsa ORDER BY data_inizio, "
                              "data_fine, cadenza))";
  return presence(db, trip) &&
         fields(db, trip,
                {{"partenza", VETRIX_CLOCK("$X.partenza_minuti"), change::changed},
                 {"id_corsa_standard", "$X.id_corsa_standard", change::changed},
                 {"codice_linea_aziendale", "$X.codice_linea_aziendale", change::changed},
                 {"verso", "$X.verso", change::changed},
                 {"codice_corsa_aziendale", "$X.codice_corsa_aziendale", change::changed},
                 {"id_azienda_gestione", "$X.id_azienda_gestione", change::changed},
                 {"id_azienda_subappalto", "$X.id_azienda_subappalto", change::changed},
                 {"id_ente", "$X.id_ente", change::changed},
                 {diag::text_of(Text::field_periods), periods, change::changed}});
}

namespace {
// One plan's service days in key order (trip, date), read as a cursor.
struct DayCursor {
  // Kept so that next() can print the engine's message after a failed step.
  sqlite3* db = nullptr;
  db::Statement s;
  bool more = false;
  int64_t trip = 0;
  std::string date;
  // Also reads the first row, so `trip` and `date` are ready on return. An empty table is a
  // success with `more` false.
  bool open(const db::Connection& connection, const char* schema) {
    db = connection.get();
    const std::string sql = std::string("SELECT id_corsa, data FROM ") + schema + ".tpl_giorni ORDER BY id_corsa, data";
    return connection.prepare(s, sql.c_str()) && next();
  }
  // False after saying the engine's message.
  bool next() {
    const int rc = s.step();
    // At the end of the table `trip` and `date` keep their last values, so they may be used only
    // while `more` is true.
    more = rc == SQLITE_ROW;
    if (more) {
      trip = s.row().integer(0);
      date = std::string(s.row().text(1));
    }
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
    db::print_error(db);
    return false;
  }
};
}  // namespace

bool compare_service_days(const db::Connection& db, Changes& changes) {
  // Both tables are read once, side by side in key order, as a merge: memory
  // holds one trip's differing dates at a time.
  DayCursor was, is;
  if (!was.open(db, "old") || !is.open(db, "main")) return false;
  db::Statement trip;
  if (!db.prepare(trip,
                  "SELECT n.codice_linea_aziendale FROM main.tpl_corse AS n JOIN old.tpl_corse AS o ON o.id_corsa "
                  "= n.id_corsa WHERE n.id_corsa = ?"))
    return false;
  // Differing dates of the trip `current`, filled in date order because the cursors read that way;
  // day_runs relies on this order.
  std::vector<int64_t> added, removed;
  std::vector<std::pair<std::string, bool>> odd;  // dates that are no calendar date (0000-00-00), and whether added
  int64_t current = 0;
  // Tells added from removed by which list it was handed, comparing addresses, so it must be
  // called with one of the two lists themselves and not a copy.
  const auto note = [&](std::vector<int64_t>& into, const std::string& date) {
    int64_t day;
    if (parse_iso_date(date, day))
      into.push_back(day);
    else
      odd.emplace_back(date, &into == &added);
  };
  const auto flush = [&]() {
    // Most of the work is skipped for a trip whose days agree: no lookup is made and nothing is
    // stored.
    if (added.empty() && removed.empty() && odd.empty()) return true;
    // Only trips of both plans: an added or removed trip says its days itself.
    bool both = false;
    std::string line;
    // The statement is reused for one trip after another: bind the id, read, then rebind() before
    // the next use. The join gives no row when a plan lacks the trip, so `both` stays false and
    // its dates are dropped.
    trip.integer64(1, current);
    const bool read = trip.each_row([&](const db::Row& r) {
      both = true;
      line = std::string(r.text(0));
    });
    trip.rebind();
    bool ok = read;
    const std::string code = std::to_string(current);
    // Added runs are stored before removed ones. Once `ok` is false the loops go on without
    // storing anything.
    for (const bool add : {true, false})
      for (const DayRun& run : day_runs(add ? added : removed))
        if (ok && both)
          ok = changes.add(Kind::service_days, current, code, add ? change::days_added : change::days_removed, "", "",
                           "", describe_run(run, add), line);
    // A date the calendar does not have cannot join a run, so it becomes a change of its own with
    // the stored text as its old or new value.
    for (const auto& [date, add] : odd)
      if (ok && both)
        ok = changes.add(Kind::service_days, current, code, add ? change::days_added : change::days_removed, "data",
                         add ? "" : date, add ? date : "", "", line);
    // Emptied also when the trip is not in both plans; otherwise its dates would be counted for
    // the next trip.
    added.clear();
    removed.clear();
    odd.clear();
    return ok;
  };
  while (was.more || is.more) {
    // The smaller trip id of the two cursors goes first; a cursor that has ended no longer counts.
    // With the old plan at trip 12 and the new one at 10, t is 10 and only the new cursor moves.
    const int64_t t = !was.more ? is.trip : !is.more ? was.trip : std::min(was.trip, is.trip);
    // Stores the finished trip under its own id, hence before `current` is replaced.
    if (t != current && !flush()) return false;
    current = t;
    const bool in_was = was.more && was.trip == t, in_is = is.more && is.trip == t;
    // For a trip with days 1 and 2 in the old plan and 2 and 3 in the new, day 1 is noted as
    // removed, day 2 moves both cursors, and day 3 is noted as added. Dates are compared as text,
    // which for YYYY-MM-DD is also calendar order.
    if (in_was && in_is && was.date == is.date) {
      if (!was.next() || !is.next()) return false;
    } else if (in_was && (!in_is || was.date < is.date)) {
      note(removed, was.date);
      if (!was.next()) return false;
    } else {
      note(added, is.date);
      if (!is.next()) return false;
    }
  }
  // The loop stores a trip when the next one begins, so the last one is left for here.
  return flush();
}

// Looks for the first whole Monday-to-Sunday week inside the validity of both plans. `monday` may
// be written even when the result is false, so it has a meaning only on true.
bool first_common_week(const db::Connection& db, int64_t& monday) {
  db::Statement s;
  if (!db.prepare(s,
                  "SELECT max(o.data_inizio, n.data_inizio), min(o.data_fine, n.data_fine) FROM "
                  "old.tpl_comunicazione AS o, main.tpl_comunicazione AS n LIMIT 1"))
    return false;
  bool found = false;
  s.each_row([&](const db::Row& r) {
    int64_t first, last;
    // A missing or impossible date in either bound leaves `found` false.
    if (!parse_iso_date(r.text(0), first) || !parse_iso_date(r.text(1), last)) return;
    // Moves forward to a Monday: a start on Wednesday (2) adds 5 days, one on Monday adds (7 - 0)
    // % 7 = 0. The week counts only if its Sunday is still within the common period.
    monday = first + (7 - weekday(first)) % 7;
    found = monday + 6 <= last;
  });
  return found;
}

bool compare_trips_per_day(const db::Connection& db, Changes& changes, int64_t monday) {
  // Per line and day of the week, the trips of each plan, read from the
  // date index of each plan's service days.
  const char* sql =
      "SELECT line, day, sum(was), sum(is_now) FROM ("
      "SELECT c.codice_linea_aziendale AS line, CAST(julianday(g.data) - julianday(?1) AS INTEGER) AS day, 1 AS was, "
      "0 AS is_now FROM old.tpl_giorni AS g JOIN old.tpl_corse AS c ON c.id_corsa = g.id_corsa WHERE g.data BETWEEN "
      "?1 AND ?2 UNION ALL "
      "SELECT c.codice_linea_aziendale, CAST(julianday(g.data) - julianday(?1) AS INTEGER), 0, 1 FROM main.tpl_giorni "
      "AS g JOIN main.tpl_corse AS c ON c.id_corsa = g.id_corsa WHERE g.data BETWEEN ?1 AND ?2) "
      "GROUP BY line, day ORDER BY line, day";
  db::Statement s;
  if (!db.prepare(s, sql)) return false;
  // Both ends belong to the week, as BETWEEN includes them. `monday` has to be a Monday, because
  // offset 0 from it is later labelled with weekday_name(0).
  const std::string first = iso_date(monday), last = iso_date(monday + 6);
  s.text(1, first);
  s.text(2, last);
  const std::string field = words<Text::field_week>(italian_date(monday).c_str());
  std::string line;
  // The counts of the line being read, by weekday. The query has no row for a day without trips,
  // so the zeros stand for those days, and also for a plan that lacks the line.
  long was[7] = {}, is[7] = {};
  // True while a line is gathered and not yet handed to flush(). It is needed because an empty
  // `line` could not be told from a line with an empty code.
  bool any = false;
  const auto flush = [&]() {
    if (!any) return true;
    any = false;
    std::string before, after, detail;
    bool differs = false;
    // Builds the full week for both plans but puts only differing days into the detail. With 10
    // trips before and 12 now on Monday alone, the detail has Monday only. The counts are zeroed
    // on the way, so this loop must finish even for a line that will not be stored.
    for (int d = 0; d < 7; ++d) {
      const char* day = weekday_name(d);
      before += (d ? ", " : "") + words<Text::day_trips>(day, was[d]);
      after += (d ? ", " : "") + words<Text::day_trips>(day, is[d]);
      if (was[d] != is[d]) {
        differs = true;
        detail += (detail.empty() ? "" : ", ") + words<Text::day_trips_changed>(day, was[d], is[d]);
      }
      was[d] = is[d] = 0;
    }
    if (!differs) return true;
    // The line code is text, so the numeric order column gets the same 0 for all the lines.
    return changes.add(Kind::trips_per_day, 0, line, change::changed, field, before, after, detail, line);
  };
  bool stored = true;
  const bool read = s.each_row([&](const db::Row& r) {
    // The previous line is stored before `line` and the counts are overwritten with those of this
    // row.
    if (any && r.text(0) != line) stored = flush();
    line = std::string(r.text(0));
    const int64_t day = r.integer(1);
    // Keeps the array index in range whatever offset the query returns.
    if (day >= 0 && day < 7) {
      was[day] = static_cast<long>(r.integer(2));
      is[day] = static_cast<long>(r.integer(3));
    }
    any = true;
    return stored;
  });
  return read && stored && flush();
}

}  // namespace vetrix::compare
