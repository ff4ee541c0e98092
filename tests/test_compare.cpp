// What changed between two deliveries: changes planted into generated
// documents are found, and nothing else; the same plan twice gives no
// difference; databases that cannot be compared are refused; neither
// database is changed. The date runs of the service days in words, and the
// words the queries build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "compare/changes.hpp"
#include "compare/compare.hpp"
#include "compare/days.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using compare::day_number;

// ---------------------------------------------------------------------------
// Service days in words.

std::vector<int64_t> weekdays_between(int64_t first, int64_t last, unsigned mask) {
  std::vector<int64_t> days;
  for (int64_t d = first; d <= last; ++d)
    if (mask & (1u << compare::weekday(d))) days.push_back(d);
  return days;
}

TEST(CompareDays, RunsInWords) {
  const int64_t sep7 = day_number(2026, 9, 7), dec23 = day_number(2026, 12, 23), dec8 = day_number(2026, 12, 8);
  std::vector<int64_t> without_dec8 = weekdays_between(sep7, dec23, 0x1f);
  without_dec8.erase(std::find(without_dec8.begin(), without_dec8.end(), dec8));
  std::vector<int64_t> weekends_and_a_monday = weekdays_between(day_number(2026, 5, 2), day_number(2026, 5, 10), 0x60);
  weekends_and_a_monday.push_back(day_number(2026, 6, 1));
  struct Case {
    const char* what;
    std::vector<int64_t> days;
    bool added;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"weekdays of a season", weekdays_between(sep7, dec23, 0x1f), true,
       {"dal 07/09/2026 al 23/12/2026, lun\u2013ven: aggiunti 78 giorni"}},
      {"a holiday missing cuts the run", without_dec8, false,
       {"dal 07/09/2026 al 07/12/2026, lun\u2013ven: rimossi 66 giorni",
        "dal 09/12/2026 al 23/12/2026, lun\u2013ven: rimossi 11 giorni"}},
      {"one date", {dec8}, false, {"il 08/12/2026 (mar): rimosso 1 giorno"}},
      {"one date added", {dec8}, true, {"il 08/12/2026 (mar): aggiunto 1 giorno"}},
      {"weekends, then a week without a date", weekends_and_a_monday, true,
       {"dal 02/05/2026 al 10/05/2026, sab, dom: aggiunti 4 giorni", "il 01/06/2026 (lun): aggiunto 1 giorno"}},
      {"every day", weekdays_between(day_number(2026, 1, 1), day_number(2026, 1, 31), 0x7f), true,
       {"dal 01/01/2026 al 31/01/2026, tutti i giorni: aggiunti 31 giorni"}},
      {"Monday, Wednesday, Friday", weekdays_between(day_number(2026, 3, 2), day_number(2026, 3, 27), 0x15), true,
       {"dal 02/03/2026 al 27/03/2026, lun, mer, ven: aggiunti 12 giorni"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const compare::DayRun& run : compare::day_runs(c.days)) got.push_back(compare::describe_run(run, c.added));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(CompareDays, WeekdaySetsAndOptionValues) {
  const std::pair<unsigned, const char*> sets[] = {{0x1f, "lun\u2013ven"}, {0x3f, "lun\u2013sab"},
                                                   {0x60, "sab, dom"},       {0x03, "lun, mar"},
                                                   {0x5f, "lun\u2013ven, dom"}, {0x7f, "tutti i giorni"}};
  for (const auto& [mask, text] : sets) EXPECT_EQ(compare::weekday_set(mask), text) << mask;
  double metres = -1;
  for (const char* good : {"0", "1", "2.5", "150", "0.25"}) EXPECT_TRUE(compare::parse_metres(good, metres)) << good;
  EXPECT_EQ(metres, 0.25);
  for (const char* bad : {"", "-1", "1e3", "2,5", ".5", "abc", "1.2.3", "nan"})
    EXPECT_FALSE(compare::parse_metres(bad, metres)) << bad;
  int64_t day = 0;
  EXPECT_TRUE(compare::parse_week("29/02/2028", day));
  EXPECT_EQ(day, day_number(2028, 2, 29));
  for (const char* bad : {"29/02/2026", "31/04/2026", "1/1/2026", "2026-01-05", "05/13/2026", ""})
    EXPECT_FALSE(compare::parse_week(bad, day)) << bad;
}

// The texts the queries build are the catalogue's words: the same text as
// the program's own formatting of it, whatever the values hold (a quote
// too), and NULL when a value is NULL, as a concatenation is.
TEST(CompareTexts, TheQueriesSayTheCataloguesWords) {
  using compare::Text;
  Db db;
  const auto sql = [](const std::string& value) { return compare::sql_quoted(value); };
  const std::string sant = "Sant'Anna", pct = "100% d'Italia", dash = "VD001";
  struct Case {
    const char* what;
    std::string expression, expected;
  };
  const Case cases[] = {
      {"a line's code", compare::sql_text<Text::line_code>(sql(sant), "57"),
       compare::words<Text::line_code>(sant.c_str(), "57")},
      {"a section", compare::sql_text<Text::section_detail>(sql(dash), sql(pct)),
       compare::words<Text::section_detail>(dash.c_str(), pct.c_str())},
      {"a company line", compare::sql_text<Text::company_line_detail>(sql(pct), "3"),
       compare::words<Text::company_line_detail>(pct.c_str(), "3")},
      {"a standard trip", compare::sql_text<Text::standard_trip_detail>(sql(sant), "17"),
       compare::words<Text::standard_trip_detail>(sant.c_str(), "17")},
      {"a trip", compare::sql_text<Text::trip_detail>(sql("VD01"), "printf('%02d:%02d', 7, 5)", "1012", sql("77 giorni")),
       compare::words<Text::trip_detail>("VD01", "07:05", "1012", "77 giorni")},
      {"a period excluded",
       compare::sql_text<Text::period_excluded>(compare::sql_text<Text::period>(sql("01/08"), sql("31/08"), sql(sant))),
       compare::words<Text::period_excluded>(
           compare::words<Text::period>("01/08", "31/08", sant.c_str()).c_str())},
      {"a text of the catalogue's kind with a quote of its own", compare::sql_text("l'ente %s (%s)", {sql(sant), "2"}),
       "l'ente Sant'Anna (2)"},
      {"a value that is NULL", compare::sql_text<Text::line_code>("NULL", "57"), "NULL"},
      {"one day", compare::sql_day_count("(SELECT 1)"), "1 giorno"},
      {"days", compare::sql_day_count("(SELECT 77)"), "77 giorni"},
      {"no day", compare::sql_day_count("(SELECT 0)"), "0 giorni"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(db.text("SELECT " + c.expression), c.expected) << c.what << ": " << c.expression;
}

// ---------------------------------------------------------------------------
// Whole comparisons through the binary.

void convert(const std::string& xml, const std::string& db) {
  const RunResult r = run_vetrix({"-x", xml, "-d", db});
  ASSERT_EQ(r.status, 0) << r.err;
}

// `text` with its first `from` replaced by `to`; the test fails when the
// generator no longer writes `from`.
void replace_once(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The whole line(s) of the element that begins with `start`, through the
// line that holds `end`.
std::string element_lines(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t a = text.rfind('\n', text.find(start)) + 1;
  const std::size_t b = text.find('\n', text.find(end, a)) + 1;
  return text.substr(a, b - a);
}

// The changes planted into the generated town: what a second delivery of it
// might bring.
std::string planted(std::string doc) {
  // The header: another sending company, reception date and end of validity; another lot.
  replace_once(doc, "<OrxXml azienda=\"86\"", "<OrxXml azienda=\"42\"");
  replace_once(doc, "data=\"12/12/2024\"", "data=\"19/12/2024\"");
  replace_once(doc, "fine=\"31/12/2025\" agente=", "fine=\"30/12/2025\" agente=");
  replace_once(doc, "<Lotto code=\"24\"", "<Lotto code=\"3\"");
  // A sales point moved 10 m, one closed down.
  replace_once(doc, "chiuso=\"Giovedì\" x=\"1540516.56\"", "chiuso=\"Giovedì\" x=\"1540526.56\"");
  replace_once(doc, element_lines(doc, "<Riv code=\"R00002\"", "/>"), "");
  // A stop moved 40 m, one moved half a metre (under the threshold), one renamed.
  replace_once(doc, "code=\"F0000002\" name=\"Viale Cavour Fronte Chiesa\" ubic=\"\" x=\"1541245.94\"",
               "code=\"F0000002\" name=\"Viale Cavour Fronte Chiesa\" ubic=\"\" x=\"1541285.94\"");
  replace_once(doc, "y=\"5033257.60\"", "y=\"5033257.10\"");
  replace_once(doc, "name=\"Piazza Castello Sforzesco\"", "name=\"Piazza Castello\"");
  // A section's line moved 30 m at one vertex; another section ending at another stop.
  replace_once(doc, "<Pt x=\"80.74\" y=\"163.18\"/>", "<Pt x=\"110.74\" y=\"163.18\"/>");
  replace_once(doc, "<Trt id=\"2\" fmIni=\"F0000026\" fmFin=\"F0000041\"", "<Trt id=\"2\" fmIni=\"F0000026\" fmFin=\"F0000042\"");
  // A line renamed.
  replace_once(doc, "<Linea sigla=\"1\" name=\"Linea 1 Ivrea\"", "<Linea sigla=\"1\" name=\"Linea 1 Ivrea Centro\"");
  // A standard trip two minutes later from its third stop on.
  const std::string std_trip = element_lines(doc, "<CorsaStd id=\"1\" ", "</CorsaStd>");
  std::string shifted = std_trip;
  const std::regex times("(<StdFmt sub=\"(\\d+)\"[^>]* arriva=\")(\\d+)(\" parte=\")(\\d+)");
  std::string out;
  auto it = std::sregex_iterator(shifted.begin(), shifted.end(), times);
  std::size_t done = 0;
  for (; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out += shifted.substr(done, m.position(0) - done);
    const int shift = std::stoi(m[2]) >= 3 ? 2 : 0;
    out += m[1].str() + std::to_string(std::stoi(m[3]) + shift) + m[4].str() + std::to_string(std::stoi(m[5]) + shift);
    done = m.position(0) + m.length(0);
  }
  out += shifted.substr(done);
  replace_once(doc, std_trip, out);
  // A trip dropped, one added (a copy an hour later), one with a period shortened.
  replace_once(doc, element_lines(doc, "<Corsa id=\"1000003\"", "</Corsa>"), "");
  const std::string trip = element_lines(doc, "<Corsa id=\"1000002\"", "</Corsa>");
  std::string shortened = trip;
  replace_once(shortened, "<Periodo inizio=\"01/01/2025\" fine=\"06/07/2025\" code=\"FER\"",
               "<Periodo inizio=\"08/01/2025\" fine=\"06/07/2025\" code=\"FER\"");
  std::string added = trip;
  replace_once(added, "id=\"1000002\"", "id=\"1999999\"");
  replace_once(added, "parte=\"07:39\"", "parte=\"08:39\"");
  replace_once(doc, trip, shortened + added);
  return doc;
}

// The change rows of a report (its summary left out), as "tipo|codice|modifica|campo".
std::multiset<std::string> change_keys(const std::vector<std::vector<std::string>>& csv) {
  std::multiset<std::string> keys;
  for (std::size_t i = 1; i < csv.size(); ++i)
    if (csv[i].size() == 8 && csv[i][0] != "riepilogo")
      keys.insert(csv[i][0] + "|" + csv[i][1] + "|" + csv[i][2] + "|" + csv[i][3]);
  return keys;
}

// The row of `csv` whose first columns are `tipo`, `codice`, `modifica`.
std::vector<std::string> row_of(const std::vector<std::vector<std::string>>& csv, const std::string& tipo,
                                const std::string& codice, const std::string& modifica) {
  for (const auto& r : csv)
    if (r.size() == 8 && r[0] == tipo && r[1] == codice && r[2] == modifica) return r;
  return {};
}

// Trips per company line on each day from `first` to `last` (YYYY-MM-DD), as SQL counts them.
std::map<std::string, std::string> trips_per_day(const std::string& path, const std::string& first,
                                                 const std::string& last) {
  Db db(path);
  std::map<std::string, std::string> out;
  for (const std::string& row : db.rows("SELECT c.codice_linea_aziendale, g.data, count(*) FROM tpl_giorni g JOIN "
                                        "tpl_corse c USING (id_corsa) WHERE g.data BETWEEN '" + first + "' AND '" +
                                        last + "' GROUP BY 1, 2 ORDER BY 1, 2"))
    out[row.substr(0, row.find('|'))] += row.substr(row.find('|')) + ";";
  return out;
}

// The lines whose trips per day differ between the two databases in that week.
std::set<std::string> lines_changed_in_week(const std::string& was, const std::string& is, const std::string& first,
                                            const std::string& last) {
  const auto a = trips_per_day(was, first, last), b = trips_per_day(is, first, last);
  std::set<std::string> lines;
  for (const auto& [line, days] : a)
    if (!b.count(line) || b.at(line) != days) lines.insert(line);
  for (const auto& [line, days] : b)
    if (!a.count(line)) lines.insert(line);
  return lines;
}

struct Stamp {
  std::string bytes;
  long long mtime_ns = 0;
  bool operator==(const Stamp& o) const { return bytes == o.bytes && mtime_ns == o.mtime_ns; }
};
Stamp stamp(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {read_file(path), static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// The generated town and its planted copy, converted once for the suite.
class PlantedChanges : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string xml = dir_->file("town.xml");
    const std::string cmd = std::string(VETRIX_ORXGEN) + " --preset town --level 2 -o " + xml + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    write_file(dir_->file("town2.xml"), planted(read_file(xml)));
    convert(xml, old_db());
    convert(dir_->file("town2.xml"), new_db());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string old_db() { return dir_->file("old.sqlite"); }
  static std::string new_db() { return dir_->file("new.sqlite"); }
  static std::string report() { return dir_->file("changes.csv"); }
  static TempDir* dir_;
};
TempDir* PlantedChanges::dir_ = nullptr;

TEST_F(PlantedChanges, FindsExactlyWhatWasPlanted) {
  const Stamp old_before = stamp(old_db()), new_before = stamp(new_db());
  const RunResult r = run_vetrix({"--compare", old_db(), new_db(), "-r", report()});
  EXPECT_EQ(r.status, compare::kDifferencesFound) << r.err;
  EXPECT_EQ(r.err, "");
  // Both databases are read, never written: bytes and modification times.
  EXPECT_TRUE(stamp(old_db()) == old_before);
  EXPECT_TRUE(stamp(new_db()) == new_before);

  const auto csv = parse_csv(read_file(report()));
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv[0], (std::vector<std::string>{"tipo", "codice", "modifica", "campo", "prima", "dopo", "dettaglio", "linea"}));
  Db old_plan(old_db());
  const std::string line_key =
      Db(new_db()).text("SELECT sigla_linea || ' (ente ' || id_ente || ')' FROM tpl_linee_standard WHERE "
                        "denominazione = 'Linea 1 Ivrea Centro'");
  std::multiset<std::string> expected = {
      "intestazione||modifica|data_ricezione",
      "intestazione||modifica|data_fine",
      "intestazione||modifica|id_azienda",
      "lotto|24|rimozione|",
      "lotto|3|aggiunta|",
      "rivendita|R00001|spostamento|geometry",
      "rivendita|R00002|rimozione|",
      "fermata|F0000002|spostamento|geometry",
      "fermata|F0000003|cambio nome|denominazione",
      "tratta|1|geometria|geometry",
      "tratta|2|fermate|fermate",
      "linea|" + line_key + "|cambio nome|denominazione",
      "corsa standard|1|orario|minuti",
      "corsa|1000003|rimozione|",
      "corsa|1999999|aggiunta|",
      "corsa|1000002|modifica|periodi",
      "giorni di servizio|1000002|giorni rimossi|",
  };
  // The routes over the changed sections: their lines, and their stops.
  for (const std::string& route : old_plan.rows("SELECT DISTINCT codice_percorso FROM tpl_percorsi_tratte WHERE id_tratta = 1"))
    expected.insert("percorso|" + route + "|geometria|geometry");
  for (const std::string& route : old_plan.rows("SELECT DISTINCT codice_percorso FROM tpl_percorsi_tratte WHERE id_tratta = 2"))
    expected.insert("percorso|" + route + "|fermate|fermate");
  // The lines whose trips per day differ in the first full week of the year.
  for (const std::string& line : lines_changed_in_week(old_db(), new_db(), "2025-01-06", "2025-01-12"))
    expected.insert("corse per giorno|" + line + "|modifica|settimana dal 06/01/2025");
  EXPECT_EQ(change_keys(csv), expected);

  // The details: distance, stops in and out, shifts, dates.
  EXPECT_EQ(row_of(csv, "fermata", "F0000002", "spostamento")[6], "40.0 m");
  EXPECT_EQ(row_of(csv, "rivendita", "R00001", "spostamento")[6], "10.0 m");
  EXPECT_EQ(row_of(csv, "lotto", "3", "aggiunta")[6], "Lotto 3 - Extraurbano Sorbanico");
  for (const auto& row : csv) {
    if (row.size() == 8 && row[0] == "intestazione" && row[3] == "id_azienda") {
      EXPECT_EQ(row[5], "42 " + Db(new_db()).text("SELECT denominazione FROM tpl_aziende WHERE id_azienda = 42"));
    }
  }
  EXPECT_EQ(row_of(csv, "tratta", "1", "geometria")[6], "scarto massimo 30.0 m");
  EXPECT_EQ(row_of(csv, "tratta", "2", "fermate")[6], "entrano: F0000042; escono: F0000041");
  for (const std::string& route : old_plan.rows("SELECT DISTINCT codice_percorso FROM tpl_percorsi_tratte WHERE id_tratta = 2"))
    EXPECT_EQ(row_of(csv, "percorso", route, "fermate")[6].rfind("entrano: F0000042", 0), 0u) << route;
  const long stops_shifted = old_plan.integer("SELECT count(*) FROM tpl_corse_standard_orari WHERE id_corsa_standard = 1 AND sub >= 3");
  EXPECT_EQ(row_of(csv, "corsa standard", "1", "orario")[6].rfind(std::to_string(stops_shifted) + " fermate, +2 min, ", 0), 0u);
  Db both(new_db());
  both.exec("ATTACH '" + old_db() + "' AS old");
  const long removed = both.integer(
      "SELECT count(*) FROM (SELECT data FROM old.tpl_giorni WHERE id_corsa = 1000002 EXCEPT SELECT data FROM "
      "main.tpl_giorni WHERE id_corsa = 1000002)");
  ASSERT_GT(removed, 0);
  const std::string days = row_of(csv, "giorni di servizio", "1000002", "giorni rimossi")[6];
  EXPECT_NE(days.find(": rimossi " + std::to_string(removed) + " giorni"), std::string::npos) << days;
  EXPECT_EQ(row_of(csv, "giorni di servizio", "1000002", "giorni rimossi")[7], "L00001");

  // The summary comes first and counts the rows; the closing line their number.
  std::size_t summary_rows = 0;
  long counted = 0;
  while (summary_rows + 1 < csv.size() && csv[summary_rows + 1][0] == "riepilogo") {
    if (csv[summary_rows + 1][1] != "linee più toccate") counted += std::stol(csv[summary_rows + 1][6]);
    ++summary_rows;
  }
  EXPECT_EQ(counted, static_cast<long>(expected.size()));
  EXPECT_EQ(csv.size(), 1 + summary_rows + expected.size());
  EXPECT_NE(r.out.find("\tfermata, spostamento: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tlinee più toccate: L00001 ("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind("Confronto")), "Confronto terminato: " + std::to_string(expected.size()) + " differenze\n");
}

TEST_F(PlantedChanges, TheThresholdAndTheWeekAreTheUsers) {
  // Under 0.2 m the half-metre move counts; over 50 m neither move nor the 30 m line does.
  RunResult r = run_vetrix({"--compare", old_db(), new_db(), "-r", report(), "--compare-metres", "0.2"});
  EXPECT_EQ(r.status, compare::kDifferencesFound);
  auto csv = parse_csv(read_file(report()));
  EXPECT_EQ(row_of(csv, "fermata", "F0000003", "spostamento")[6], "0.5 m");
  r = run_vetrix({"--COMPARE-METRES", "50", "--compare", old_db(), new_db(), "-r", report()});
  EXPECT_EQ(r.status, compare::kDifferencesFound);
  csv = parse_csv(read_file(report()));
  for (const std::string& key : change_keys(csv)) {
    EXPECT_EQ(key.find("spostamento"), std::string::npos) << key;
    EXPECT_EQ(key.find("geometria"), std::string::npos) << key;
  }
  // Another week: the day counts of the week that holds the given date (Monday to Sunday).
  r = run_vetrix({"--compare", old_db(), new_db(), "-r", report(), "--compare-week", "18/06/2025"});
  EXPECT_EQ(r.status, compare::kDifferencesFound);
  csv = parse_csv(read_file(report()));
  std::set<std::string> lines;
  for (const auto& row : csv)
    if (row.size() == 8 && row[0] == "corse per giorno") {
      EXPECT_EQ(row[3], "settimana dal 16/06/2025");
      lines.insert(row[1]);
    }
  EXPECT_EQ(lines, lines_changed_in_week(old_db(), new_db(), "2025-06-16", "2025-06-22"));
  EXPECT_NE(r.out.find("\tcorse per giorno confrontate dal 16/06/2025 al 22/06/2025\n"), std::string::npos) << r.out;
}

TEST_F(PlantedChanges, TheSamePlanTwiceHasNoDifference) {
  for (const std::string& db : {old_db(), new_db()}) {
    const Stamp before = stamp(db);
    const RunResult r = run_vetrix({"--compare", db, db, "-r", report()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Confronto terminato: nessuna differenza\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(report()), "tipo,codice,modifica,campo,prima,dopo,dettaglio,linea\r\nriepilogo,,nessuna differenza,,,,,\r\n");
    EXPECT_TRUE(stamp(db) == before);
  }
  // Two conversions of one document are the same plan too; without -r only the line.
  const std::string again = dir_->file("again.sqlite");
  convert(dir_->file("town.xml"), again);
  const RunResult r = run_vetrix({"--compare", old_db(), again});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Confronto terminato: nessuna differenza\n");
}

TEST_F(PlantedChanges, DatabasesThatCannotBeComparedAreRefused) {
  TempDir dir;
  const std::string text = dir.file("notes.sqlite"), foreign = dir.file("foreign.sqlite"),
                    incomplete = dir.file("incomplete.sqlite"), missing = dir.file("missing.sqlite");
  write_file(text, "appunti, non un database\n");
  Db(foreign).exec("CREATE TABLE tpl_fermate (codice_fermata TEXT)");
  write_file(incomplete, read_file(old_db()));
  Db(incomplete).exec("PRAGMA user_version = 0");
  struct Case {
    const char* what;
    std::string old_path, new_path, err;
  };
  const Case cases[] = {
      {"not a database", text, new_db(), "impossibile confrontare '" + text + "': non è un DB di vetrix\n"},
      {"another program's database", old_db(), foreign,
       "impossibile confrontare '" + foreign + "': non è un DB di vetrix\n"},
      {"a database whose run did not complete", incomplete, new_db(),
       "impossibile confrontare '" + incomplete + "': il DB non è completo\n"},
      {"the new one incomplete", old_db(), incomplete,
       "impossibile confrontare '" + incomplete + "': il DB non è completo\n"},
      {"a missing file", missing, new_db(), "impossibile aprire '" + missing + "': unable to open database: " + missing + "\n"},
  };
  for (const Case& c : cases) {
    const Stamp before = stamp(c.old_path);
    const RunResult r = run_vetrix({"--compare", c.old_path, c.new_path, "-r", dir.file("out.csv")});
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_FALSE(file_exists(dir.file("out.csv"))) << c.what;
    EXPECT_TRUE(stamp(c.old_path) == before) << c.what;
    EXPECT_FALSE(file_exists(missing)) << c.what;
  }
  // The report never lands on a database, nor on a file of another kind.
  const Stamp old_before = stamp(old_db());
  RunResult r = run_vetrix({"--compare", old_db(), new_db(), "-r", old_db()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "--report-path e --compare indicano lo stesso file: '" + old_db() + "'\n");
  EXPECT_TRUE(stamp(old_db()) == old_before);
  // A report that cannot be created ends the comparison before it begins.
  r = run_vetrix({"--compare", old_db(), new_db(), "-r", dir.file("no-such-dir/c.csv")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir.file("no-such-dir/c.csv") + "'\n");
  EXPECT_EQ(r.out, "");
  write_file(dir.file("notes.txt"), "da non perdere\n");
  r = run_vetrix({"--compare", old_db(), new_db(), "-r", dir.file("notes.txt")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir.file("notes.txt") + "': non è un rapporto di confronto\n");
  EXPECT_EQ(read_file(dir.file("notes.txt")), "da non perdere\n");
}

// Each form of the comparison's report replaces only a comparison's file of
// its own kind: a problem report of any form is kept (and a comparison's is
// not taken for a problem report); several forms at once, each put in place.
TEST_F(PlantedChanges, EachFormReplacesOnlyAComparisonOfItsKind) {
  TempDir dir;
  const std::string example = std::string(VETRIX_SOURCE_DIR) + "/examples/valdora-level2.xml";
  // Each form by its extension, and what its file begins with.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"csv", "tipo,codice,modifica,"}, {"xlsx", "PK"}, {"html", "<!DOCTYPE html>\n<!-- vetrix: confronto"},
      {"gpkg", "SQLite format 3"}};
  std::vector<std::string> extensions;
  for (const auto& form : forms) extensions.push_back(form.first);
  std::vector<std::string> problems_args = {"-x", example, "-d", dir.file("example.sqlite")};
  std::vector<std::string> compare_args = {"--compare", old_db(), new_db()};
  for (const std::string& ext : extensions) {
    problems_args.insert(problems_args.end(), {"-r", dir.file("problems." + ext)});
    compare_args.insert(compare_args.end(), {"-r", dir.file("changes." + ext)});
  }
  ASSERT_EQ(run_vetrix(problems_args).status, 0);
  RunResult r = run_vetrix(compare_args);
  ASSERT_EQ(r.status, compare::kDifferencesFound) << r.err;
  for (const std::string& ext : extensions) {
    SCOPED_TRACE(ext);
    const std::string problems = dir.file("problems." + ext), changes = dir.file("changes." + ext);
    ASSERT_TRUE(file_exists(changes));
    const std::string& begins = forms[&ext - extensions.data()].second;
    EXPECT_EQ(read_file(changes).substr(0, begins.size()), begins);
    const Stamp kept = stamp(problems), written = stamp(changes);
    r = run_vetrix({"--compare", old_db(), new_db(), "-r", problems});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "impossibile aprire '" + problems + "': non è un rapporto di confronto\n");
    EXPECT_TRUE(stamp(problems) == kept);
    r = run_vetrix({"-x", example, "-d", dir.file("again-" + ext + ".sqlite"), "-r", changes});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "impossibile aprire '" + changes + "': non è un rapporto dei problemi\n");
    EXPECT_TRUE(stamp(changes) == written);
    // A comparison's file of its form is replaced by the next comparison.
    r = run_vetrix({"--compare", new_db(), new_db(), "-r", changes});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(stamp(changes) == written);
  }
  EXPECT_EQ(read_file(dir.file("changes.csv")),
            "tipo,codice,modifica,campo,prima,dopo,dettaglio,linea\r\nriepilogo,,nessuna differenza,,,,,\r\n");
  // A form that cannot be written fails the comparison (status 1); the others are put in place whole.
  r = run_vetrix({"--compare", old_db(), new_db(), "-r", dir.file("whole.html"), "-r", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "impossibile scrivere '/dev/full'\n");
  const std::string page = read_file(dir.file("whole.html"));
  EXPECT_EQ(page.substr(page.size() < 8 ? 0 : page.size() - 8), "</html>\n");
}

TEST(Compare, ArgumentErrors) {
  const std::string usage_start = "\n\nuso: vetrix ARGLIST\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"one database only", {"--compare", "a.sqlite"}, "ti sei dimenticato il secondo DB di --compare ?\n"},
      {"metres that are no number", {"--compare", "a", "b", "--compare-metres", "1,5"},
       "valore non valido per --compare-metres: 1,5\n"},
      {"a week of no date", {"--compare", "a", "b", "--compare-week", "31/04/2026"},
       "valore non valido per --compare-week: 31/04/2026\n"},
      {"an empty path", {"--compare", "", "b"}, "percorso non valido per --compare: ''\n"},
      {"a database in memory", {"--compare", "a", ":memory:"}, "percorso non valido per --compare: ':memory:'\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_vetrix(c.args);
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.err.substr(0, c.err.size() + usage_start.size()), c.err + usage_start) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  // A conversion's options are refused with a comparison, not silently dropped.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--compare", "a", "b", "-d", "x.sqlite"}, {"--compare", "a", "b", "-x", "d.xml"},
           {"--compare", "a", "b", "-n", "n.xml"}, {"--check", "--compare", "a", "b"}}) {
    const RunResult r = run_vetrix(args);
    EXPECT_EQ(r.status, 255) << args[3];
    const std::string option = args[0] == "--check" ? "--check" : args[3];
    EXPECT_EQ(r.err, option + " non si usa con --compare: il confronto scrive solo il rapporto\n") << r.err;
  }
}

// At level 1 a route has no sections: its stops are those of its first
// standard trip, and its line is its own.
TEST(Compare, LevelOneRoutesByTheirTimetableAndLine) {
  TempDir dir;
  std::string doc = read_file(source_path("examples/valdora-level1.xml"));
  // A stop no longer served by the first standard trip of VD-L1-A, and the
  // route's line moved 15 m from its second vertex on.
  replace_once(doc,
               "        <StdFmt sub=\"9\" code=\"VD030\" metri=\"3962.8\" arriva=\"19\" parte=\"19\" primaria=\"N\" "
               "facolt=\"N\" nonferma=\"N\"/>\n",
               "");
  replace_once(doc, "<Pt x=\"104.25\" y=\"21.5\"/>", "<Pt x=\"119.25\" y=\"21.5\"/>");
  write_file(dir.file("v2.xml"), doc);
  convert(source_path("examples/valdora-level1.xml"), dir.file("v1.sqlite"));
  convert(dir.file("v2.xml"), dir.file("v2.sqlite"));
  const RunResult r = run_vetrix({"--compare", dir.file("v1.sqlite"), dir.file("v2.sqlite"), "-r", dir.file("c.csv")});
  EXPECT_EQ(r.status, 3) << r.err;
  const auto csv = parse_csv(read_file(dir.file("c.csv")));
  EXPECT_EQ(change_keys(csv), (std::multiset<std::string>{"percorso|VD-L1-A|fermate|fermate",
                                                          "percorso|VD-L1-A|geometria|geometry",
                                                          "corsa standard|1011|fermate|fermate"}));
  EXPECT_EQ(row_of(csv, "percorso", "VD-L1-A", "fermate")[6], "escono: VD030");
  EXPECT_EQ(row_of(csv, "corsa standard", "1011", "fermate")[6], "escono: VD030");
  EXPECT_EQ(row_of(csv, "percorso", "VD-L1-A", "geometria")[6], "scarto massimo 15.0 m");
}

// The README shows the comparison of the two bundled deliveries: what it
// shows is what the program writes.
TEST(Compare, TheReadmeExampleIsWhatTheProgramWrites) {
  TempDir dir;
  convert(source_path("examples/valdora-level2.xml"), dir.file("v1.sqlite"));
  convert(source_path("examples/valdora-level2-v2.xml"), dir.file("v2.sqlite"));
  const RunResult r = run_vetrix({"--compare", dir.file("v1.sqlite"), dir.file("v2.sqlite"), "-r", dir.file("c.csv")});
  EXPECT_EQ(r.status, 3);
  const std::string readme = read_file(source_path("README.md"));
  const std::size_t section = readme.find("\n## Comparing two deliveries\n");
  ASSERT_NE(section, std::string::npos);
  const std::string body = readme.substr(section, readme.find("\n## ", section + 1) - section);
  std::string csv = read_file(dir.file("c.csv"));
  for (std::size_t at; (at = csv.find("\r\n")) != std::string::npos;) csv.replace(at, 2, "\n");
  EXPECT_NE(body.find("```\n" + r.out + "```\n"), std::string::npos) << r.out;
  EXPECT_NE(body.find("```\n" + csv + "```\n"), std::string::npos) << csv;
}

}  // namespace
}  // namespace vetrix::test
