// What the converter accepts but cannot be right: a malformed value (a date
// the calendar does not have, a departure that is no time of day, a number
// that is no number or does not fit its column) is stored as the value the
// report names, one report row each, and counted in the summary line at the
// end of the run.
#include <gtest/gtest.h>

#include <algorithm>

#include <iconv.h>

#include <cstdlib>

#include "derive/checks.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

using Rows = std::vector<std::string>;

// One element per line, so that a fault's line is its index + 1.
const std::vector<std::string> kLines = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<OrxXml azienda="42" level="2.0" data="15/12/2025" inizio="01/01/2026" fine="31/02/2026" agente="U" tipo="T" nro="7">)",
    R"(<Fermate>)",
    R"(<Fmt code="A" name="a" ubic="" x="1515000" y="5030000"/>)",
    R"(<Fmt code="B" name="b" ubic="" x="1516000,5" y="5031000"/>)",
    R"(</Fermate>)",
    R"(<Cadenze><Cad code="FER" name="Feriale"/></Cadenze>)",
    R"(<Calendario>)",
    R"(<Kal data="05/01/2026" code="FER" note=""/>)",
    R"(<Kal data="29/02/2026" code="FER" note="bisestile?"/>)",
    R"(</Calendario>)",
    R"(<Tratte>)",
    R"(<Trt id="4294967297" fmIni="A" fmFin="B" metri="1000">)",
    R"(<Geom pts="2"><Pt x="1515000" y="5030000"/><Pt x="1000" y="1000"/></Geom></Trt>)",
    R"(</Tratte>)",
    R"(<Percorsi><Itn code="R" name="r" metri="1000"><ItnTrt sub="1" idTrt="1" metri="1000"/>)",
    R"(<CorsaStd id="7" tempo="5">)",
    R"(<StdFmt sub="1" code="A" metri="0" arriva="0" parte="0" primaria="S" facolt="N" nonferma="N"/>)",
    R"(<StdFmt sub="2" code="B" metri="1000" arriva="99999999999999999999" parte="5" primaria="S" facolt="N" nonferma="N"/>)",
    R"(</CorsaStd><CorsaStd id="abc" tempo="5"/></Itn></Percorsi>)",
    R"(<Lotto code="3" name="L"><Ente code="57" name="E"><Linea sigla="1" name="L1" denom="D"><AzLinea sigla="VD01">)",
    R"(<Gestore code="42" name="G"><Subappalto code="0" name="S">)",
    R"(<Corsa id="1" v="A" code="K1" idStd="7" parte="06:30" enteCode="57" enteName="E">)",
    R"(<Periodo inizio="01/01/2026" fine="31/04/2026" code="FER" excl="N"/></Corsa>)",
    R"(<Corsa id="2" v="A" code="K2" idStd="7" parte="99:99" enteCode="57" enteName="E">)",
    R"(<Periodo inizio="01/01/2026" fine="31/01/2026" code="FER" excl="N"/></Corsa>)",
    R"(</Subappalto></Gestore></AzLinea></Linea></Ente></Lotto>)",
    R"(</OrxXml>)",
};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

struct Replaced {
  int line;
  const char* element;
  const char* key;
  const char* table;
  const char* code;
  const char* problem;
};

const Replaced kReplaced[] = {
    {2, "OrxXml", "nro=7", "tpl_comunicazione", "data_inesistente", "la data '31/02/2026' non esiste: sostituita da 0000-00-00"},
    {5, "Fmt", "code=B", "tpl_fermate", "numero_non_valido", "'1516000,5' non è un numero: sostituito da 1516000"},
    {10, "Kal", "data=29/02/2026 code=FER", "tpl_calendario", "data_inesistente",
     "la data '29/02/2026' non esiste: sostituita da 0000-00-00"},
    {13, "Trt", "id=1", "tpl_tratte", "numero_fuori_intervallo",
     "'4294967297' è fuori dall'intervallo della colonna: sostituito da 1"},
    {19, "StdFmt", "id=7 sub=2", "tpl_corse_standard_orari",
     "numero_fuori_intervallo", "'99999999999999999999' è fuori dall'intervallo della colonna: sostituito da -1"},
    {20, "CorsaStd", "id=abc", "tpl_corse_standard", "numero_non_valido",
     "'abc' non è un numero intero: sostituito da 0"},
    {24, "Periodo", "id=1 inizio=01/01/2026 fine=31/04/2026 code=FER", "tpl_periodi",
     "data_inesistente", "la data '31/04/2026' non esiste: sostituita da 0000-00-00"},
    {25, "Corsa", "id=2", "tpl_corse", "orario_non_valido",
     "l'orario '99:99' non è un'ora del giorno: sostituito da 6039 minuti"},
};

TEST(Gate, MalformedValuesAreStoredAsTheReportSays) {
  TempDir dir;
  write_file(dir.file("doc.xml"), joined(kLines));
  const std::string db = dir.file("db.sqlite"), csv = dir.file("report.csv");
  const RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", db, "-r", csv});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "riepilogo: 0 righe rifiutate, 0 non caricate, 8 valori sostituiti, 2 avvisi; dettagli in '" +
                       csv + "'\n");
  std::vector<std::vector<std::string>> rows;
  for (const auto& record : report_rows(read_file(csv)))
    if (record[7] == "valore sostituito") rows.push_back(record);
  ASSERT_EQ(rows.size(), std::size(kReplaced));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Replaced& e = kReplaced[i];
    const std::string& line = kLines[e.line - 1];
    const std::size_t column = line.find(std::string("<") + e.element + " ") + 1;
    EXPECT_EQ(rows[i], (Rows{std::to_string(e.line), std::to_string(column), e.element, e.key, e.table, e.code,
                             e.problem, "valore sostituito"}));
  }
  // The stored values are the ones named; an impossible date is the
  // malformed date, on which no trip runs.
  Db check(db);
  EXPECT_EQ(check.rows("SELECT data_fine FROM tpl_comunicazione"), Rows{"0000-00-00"});
  EXPECT_EQ(check.rows("SELECT data FROM tpl_calendario ORDER BY 1"), (Rows{"0000-00-00", "2026-01-05"}));
  EXPECT_EQ(check.rows("SELECT id_tratta FROM tpl_tratte"), Rows{"1"});
  EXPECT_EQ(check.rows("SELECT id_corsa, partenza_minuti FROM tpl_corse ORDER BY 1"), (Rows{"1|390", "2|6039"}));
  EXPECT_EQ(check.rows("SELECT data_fine FROM tpl_periodi ORDER BY id_corsa"), (Rows{"0000-00-00", "2026-01-31"}));
  EXPECT_EQ(check.rows("SELECT id_corsa, data FROM tpl_giorni ORDER BY 1, 2"), Rows{"2|2026-01-05"});
}

TEST(Gate, SummaryLineHintsAtTheReportWithoutOneAndGtfsLeavesOutAnImpossibleDeparture) {
  TempDir dir;
  write_file(dir.file("doc.xml"), joined(kLines));
  const RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("db.sqlite"), "-g", dir.file("gtfs"),
                                  "--gtfs-url", "https://www.example.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The trip departing at 99:99 runs on 05/01, but no GTFS time of it would mean what the plan says.
  EXPECT_EQ(r.err, "GTFS: 1 corse escluse per un orario di partenza non valido\n"
                   "riepilogo: 0 righe rifiutate, 0 non caricate, 8 valori sostituiti, 2 avvisi; "
                   "per i dettagli usa -r FILE\n");
  EXPECT_EQ(read_file(dir.file("gtfs/trips.txt")).find("\n2,"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("gtfs/stop_times.txt")), "trip_id,arrival_time,departure_time,stop_id,stop_sequence,"
                                                        "pickup_type,drop_off_type,shape_dist_traveled,timepoint\n");
}

}  // namespace
}  // namespace vetrix::test

namespace vetrix::test {
namespace {

// The text in another encoding, by the C library's iconv.
std::string transcoded(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &o, &out_left), static_cast<std::size_t>(-1)) << to;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// Every tpl_ table, each row with its rowid and every value in hexadecimal.
Rows every_table(const Db& db) {
  Rows all;
  for (const std::string& table :
       db.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tpl\\_%' ESCAPE '\\' ORDER BY 1")) {
    std::string columns = "rowid";
    for (const std::string& c : db.rows("SELECT name FROM pragma_table_info('" + table + "')"))
      columns += ", hex(\"" + c + "\")";
    all.push_back(table);
    for (const std::string& row : db.rows("SELECT " + columns + " FROM " + table + " ORDER BY rowid"))
      all.push_back(row);
  }
  return all;
}

TEST(Gate, SingleByteEncodingsLoadAsTheirUtf8Twin) {
  std::string utf8 = read_file(source_path("examples/valdora-level2.xml"));
  ASSERT_FALSE(utf8.empty());
  const struct {
    const char* declared;  // as the document declares it
    const char* iconv;     // the same for iconv
    const char* letters;   // put in the first stop's name: what differs from ISO-8859-1
  } cases[] = {{"windows-1252", "CP1252", "€ Š œ Ÿ – ’ … ™ "}, {"ISO-8859-15", "ISO-8859-15", "€ Š š Ž ž Œ œ Ÿ "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    std::string twin = utf8;
    const std::size_t name = twin.find("name=\"", twin.find("<Fmt ")) + 6;
    twin.insert(name, c.letters);
    Db expected;
    ASSERT_TRUE(expected.setup());
    std::string out, err;
    ASSERT_EQ(expected.load(twin, &out, &err), 1) << err;
    std::string declared = transcoded(twin, c.iconv);
    declared.replace(declared.find("UTF-8"), 5, c.declared);
    Db loaded;
    ASSERT_TRUE(loaded.setup());
    ASSERT_EQ(loaded.load(declared, &out, &err), 1) << err;
    EXPECT_EQ(every_table(loaded), every_table(expected));
    // The letters the two encodings do not share with ISO-8859-1 are in the name, in UTF-8.
    EXPECT_EQ(loaded.integer("SELECT instr(denominazione, '" + std::string(c.letters) +
                             "') FROM tpl_fermate ORDER BY rowid LIMIT 1"),
              1);
  }
  // A byte windows-1252 has no character for is malformed; other encodings stay unknown.
  Db db;
  ASSERT_TRUE(db.setup());
  std::string out, err;
  EXPECT_EQ(db.load("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Doc a=\"\x81\"/>", &out, &err), 0);
  EXPECT_EQ(err, "not well-formed (invalid token) at line 2\n");
  EXPECT_EQ(db.load("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Doc/>", &out, &err), 0);
  EXPECT_EQ(err, "unknown encoding at line 1\n");
}

}  // namespace
}  // namespace vetrix::test

namespace vetrix::test {
namespace {

// One implausibility of each kind the checks look for.
const std::vector<std::string> kImplausible = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<OrxXml azienda="42" level="2.0" data="15/12/2025" inizio="01/01/2026" fine="31/12/2026" agente="U" tipo="T" nro="7">)",
    R"(<Fermate>)",
    R"(<Fmt code="A" name="a" ubic="" x="1515000" y="5030000"/>)",
    R"(<Fmt code="B" name="b" ubic="" x="1516000" y="5030000"/>)",
    R"(<Fmt code="C" name="lontana" ubic="" x="1515000" y="5040000"/>)",
    R"(<Fmt code="Z" name="zero" ubic="" x="0" y="0"/>)",
    R"(</Fermate>)",
    R"(<Cadenze><Cad code="FER" name="Feriale"/></Cadenze>)",
    R"(<Calendario><Kal data="05/01/2026" code="FER" note=""/></Calendario>)",
    R"(<Tratte>)",
    R"(<Trt id="1" fmIni="A" fmFin="B" metri="1000"><Geom pts="2"><Pt x="1515000" y="5030000"/><Pt x="1000" y="0"/></Geom></Trt>)",
    R"(<Trt id="2" fmIni="B" fmFin="A" metri="1050"><Geom pts="2"><Pt x="1516050" y="5030000"/><Pt x="-1050" y="0"/></Geom></Trt>)",
    R"(</Tratte>)",
    R"(<Percorsi><Itn code="R" name="r" metri="2050">)",
    R"(<ItnTrt sub="1" idTrt="1" metri="1000"/><ItnTrt sub="2" idTrt="2" metri="1050"/>)",
    R"(<CorsaStd id="7" tempo="11">)",
    R"(<StdFmt sub="1" code="A" metri="0" arriva="0" parte="0" primaria="S" facolt="N" nonferma="N"/>)",
    R"(<StdFmt sub="2" code="B" metri="1000" arriva="10" parte="10" primaria="S" facolt="N" nonferma="N"/>)",
    R"(<StdFmt sub="3" code="C" metri="20000" arriva="11" parte="11" primaria="S" facolt="N" nonferma="N"/>)",
    R"(<StdFmt sub="4" code="A" metri="21000" arriva="5" parte="5" primaria="S" facolt="N" nonferma="N"/>)",
    R"(</CorsaStd></Itn></Percorsi>)",
    R"(<Lotto code="3" name="L"><Ente code="57" name="E"><Linea sigla="1" name="L1" denom="D"><AzLinea sigla="VD01">)",
    R"(<Gestore code="42" name="G"><Subappalto code="0" name="S">)",
    R"(<Corsa id="1" v="A" code="K1" idStd="7" parte="06:30" enteCode="57" enteName="E">)",
    R"(<Periodo inizio="01/01/2026" fine="31/01/2026" code="FER" excl="N"/></Corsa>)",
    R"(<Corsa id="2" v="A" code="K2" idStd="7" parte="06:30" enteCode="57" enteName="E">)",
    R"(<Periodo inizio="01/01/2026" fine="31/12/2026" code="FER" excl="N"/></Corsa>)",
    R"(<Corsa id="3" v="A" code="K3" idStd="7" parte="07:30" enteCode="57" enteName="E">)",
    R"(<Periodo inizio="01/01/2030" fine="31/01/2030" code="FER" excl="N"/></Corsa>)",
    R"(</Subappalto></Gestore></AzLinea></Linea></Ente></Lotto>)",
    R"(</OrxXml>)",
};

// The line and column of `marker` on line `line` of the document, as the report writes them.
std::string at(int line, const std::string& marker) {
  return kImplausible[line - 1].find(marker) == std::string::npos ? "(no " + marker + ")" : std::to_string(line);
}
std::string column(int line, const std::string& marker) {
  return std::to_string(kImplausible[line - 1].find(marker) + 1);
}

TEST(Gate, PlausibilityChecksWarnAndChangeNothing) {
  TempDir dir;
  write_file(dir.file("doc.xml"), joined(kImplausible));
  const std::string csv = dir.file("report.csv");
  const RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("db.sqlite"), "-r", csv, "-t",
                                  dir.file("txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "riepilogo: 0 righe rifiutate, 0 non caricate, 0 valori sostituiti, 8 avvisi; dettagli in '" +
                       csv + "'\n");
  std::vector<Rows> warnings;
  for (const auto& record : report_rows(read_file(csv)))
    if (record[7] == "avviso") warnings.push_back(record);
  const std::vector<Rows> expected = {
      {at(6, R"(<Fmt code="C")"), column(6, R"(<Fmt code="C")"), "Fmt", "code=C", "tpl_fermate", "lontana_dal_percorso", "fermata a 10000 m dalla linea del percorso R che la serve", "avviso"},
      {at(20, R"(<StdFmt)"), column(20, R"(<StdFmt)"), "StdFmt", "id=7 sub=3", "tpl_corse_standard_orari",
       "velocita", "19000 m dalla fermata precedente in 1 minuto: più di 120 km/h", "avviso"},
      {at(21, R"(<StdFmt)"), column(21, R"(<StdFmt)"), "StdFmt", "id=7 sub=4", "tpl_corse_standard_orari",
       "tempo_a_ritroso", "arrivo al minuto 5, prima della partenza dalla fermata precedente al minuto 11", "avviso"},
      {at(16, R"(<ItnTrt sub="2")"), column(16, R"(<ItnTrt sub="2")"), "ItnTrt", "route=R sub=2", "tpl_percorsi_tratte", "buco_tra_tratte", "buco di 50.0 m dopo la tratta precedente",
       "avviso"},
      {at(29, R"(<Corsa)"), column(29, R"(<Corsa)"), "Corsa", "id=3", "tpl_corse", "corsa_senza_giorni", "corsa senza giorni di servizio", "avviso"},
      {at(30, R"(<Periodo)"), column(30, R"(<Periodo)"), "Periodo", "id=3 inizio=01/01/2030 fine=31/01/2030 code=FER", "tpl_periodi",
       "periodo_fuori_validita", "periodo dal 2030-01-01 al 2030-01-31 fuori dalla validità del piano, dal 2026-01-01 al 2026-12-31", "avviso"},
      {at(7, R"(<Fmt)"), column(7, R"(<Fmt)"), "Fmt", "code=Z", "tpl_fermate", "punto_zero", "fermata in POINT(0 0)", "avviso"},
      {at(27, R"(<Corsa)"), column(27, R"(<Corsa)"), "Corsa", "id=2", "tpl_corse", "corsa_doppia", "stessa linea, corsa standard e partenza della corsa 1 in un giorno comune",
       "avviso"},
  };
  // In the document's order, whatever the order of the checks.
  std::vector<Rows> in_order = expected;
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const Rows& a, const Rows& b) { return std::stol(a[0]) < std::stol(b[0]); });
  EXPECT_EQ(warnings, in_order);
  // The findings change nothing: the trips run as planned and the export is written.
  Db check(dir.file("db.sqlite"));
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_giorni"), 2);
  EXPECT_TRUE(file_exists(dir.file("txt/QV_HDORA.TXT")));
}

}  // namespace
}  // namespace vetrix::test

namespace vetrix::test {
namespace {

// The temporary databases of checks under the directory checks use.
Rows check_databases() {
  const char* dir = std::getenv("TMPDIR");
  Rows found;
  for (const std::string& name : directory_listing(dir && *dir ? dir : "/tmp"))
    if (name.rfind("vetrix-check-", 0) == 0) found.push_back(name);
  return found;
}

// A check is a gate: its exit status tells a clean document from one with
// warnings only, from one with refused rows, rows not loaded or replaced
// values, and from one that could not be loaded; it writes nothing but the
// report, says nothing of a database, and ends a clean document with a line
// saying so.
TEST(Gate, CheckWritesOnlyTheReportAndItsStatusTellsWhatItFound) {
  TempDir dir;
  write_file(dir.file("doc.xml"), joined(kImplausible));
  write_file(dir.file("broken.xml"), joined(kImplausible).substr(0, 400));
  write_file(dir.file("clean.xml"), read_file(source_path("examples/valdora-level2.xml")));
  // The example with its second stop given the first stop's code: a refused row.
  std::string refused = read_file(source_path("examples/valdora-level2.xml"));
  const std::size_t second = refused.find("code=\"VD002\"");
  ASSERT_NE(second, std::string::npos);
  refused.replace(second, 12, "code=\"VD001\"");
  write_file(dir.file("refused.xml"), refused);
  const Rows before = check_databases();
  const RunResult warned = run_vetrix({"--check", "-x", dir.file("doc.xml"), "-r", dir.file("report.csv")});
  EXPECT_EQ(warned.status, 2) << warned.err;
  EXPECT_EQ(warned.err, "riepilogo: 0 righe rifiutate, 0 non caricate, 0 valori sostituiti, 8 avvisi; dettagli in '" +
                            dir.file("report.csv") + "'\n");
  EXPECT_EQ(read_file(dir.file("report.csv")).find(",avviso,") != std::string::npos, true);
  const RunResult failed = run_vetrix({"--CHECK", "-x", dir.file("broken.xml")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err.rfind("unclosed token at line 8\n", 0), 0u) << failed.err;
  const RunResult rows = run_vetrix({"--check", "-x", dir.file("refused.xml")});
  EXPECT_EQ(rows.status, 3) << rows.err;
  const RunResult clean = run_vetrix({"--check", "-x", dir.file("clean.xml")});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  const std::string last = "Controllo terminato: nessun problema trovato nel documento\n";
  ASSERT_GE(clean.out.size(), last.size());
  EXPECT_EQ(clean.out.substr(clean.out.size() - last.size()), last);
  for (const RunResult* r : {&warned, &failed, &rows, &clean})
    EXPECT_EQ(r->out.find("Generazione DB"), std::string::npos) << r->out;
  EXPECT_EQ(warned.out.find("nessun problema"), std::string::npos);
  // Nothing but the report: no database, no export, no temporary database left.
  EXPECT_EQ(directory_listing(dir.path()), (Rows{"broken.xml", "clean.xml", "doc.xml", "refused.xml", "report.csv"}));
  EXPECT_EQ(check_databases(), before);
}

}  // namespace
}  // namespace vetrix::test

namespace vetrix::test {
namespace {

// The speed and box checks find their rows in C++ rather than by their
// queries: on a database with many planted cases (times going backwards,
// stops reached too fast and slower, stops inside and
// outside Italy, one at the origin) they give exactly the rows of plain SQL
// written here another way, with SpatiaLite's own Transform for the box.
TEST(Gate, SpeedAndBoxChecksGiveWhatSqlGives) {
  TempDir dir;
  const std::string path = dir.file("db.sqlite");
  ASSERT_EQ(run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", path}).status, 0);
  Db db(path);
  // Minutes and metres that run backwards, too fast (over 2 km a minute,
  // with the minute of rounding) and slower than that.
  db.exec("UPDATE tpl_corse_standard_orari SET arrivo_minuti = sub * 2 - 5 * ((id_corsa_standard + sub) % 5 = 0), "
          "progressiva_metri = sub * 3000 + ((id_corsa_standard * 31 + sub * 977) % 7) * 700.0 + (sub % 2) * 0.5");
  db.exec("UPDATE tpl_corse_standard_orari SET partenza_minuti = arrivo_minuti + sub % 3");
  // Stops from well inside Italy to far outside it, and one at the origin.
  db.exec("UPDATE tpl_fermate SET geometry = MakePoint(1150000 + (rowid * 37) % 32 * 40000 + 0.125, "
          "3800000 + (rowid * 11) % 32 * 50000 + 0.25, 3003)");
  db.exec("UPDATE tpl_fermate SET geometry = MakePoint(0, 0, 3003) WHERE rowid = 3");

  std::vector<std::string> speed, box;
  for (const derive::Finding& f : derive::find_implausibilities(db.context())) {
    if (std::string(f.table) == "tpl_corse_standard_orari") speed.push_back(f.key + "|" + f.problem);
    if (f.problem.rfind("fermata in POINT(", 0) == 0) box.push_back(f.key + "|" + f.problem);
  }
  const char* const kSpeedJudge =
      "SELECT 'id=' || b.id_corsa_standard || ' sub=' || b.sub, "
      "CASE WHEN b.arrivo_minuti < a.partenza_minuti "
      "THEN printf('arrivo al minuto %d, prima della partenza dalla fermata precedente al minuto %d', "
      "b.arrivo_minuti, a.partenza_minuti) "
      "ELSE printf('%.0f m dalla fermata precedente in %d %s: più di 120 km/h', "
      "b.progressiva_metri - a.progressiva_metri, b.arrivo_minuti - a.partenza_minuti, "
      "iif(b.arrivo_minuti - a.partenza_minuti = 1, 'minuto', 'minuti')) END "
      "FROM tpl_corse_standard_orari b JOIN tpl_corse_standard_orari a "
      "ON a.id_corsa_standard = b.id_corsa_standard AND a.sub = (SELECT max(sub) FROM tpl_corse_standard_orari "
      "WHERE id_corsa_standard = b.id_corsa_standard AND sub < b.sub) "
      "WHERE b.arrivo_minuti < a.partenza_minuti "
      "OR (b.progressiva_metri - a.progressiva_metri) / 1000.0 > 2.0 * (b.arrivo_minuti - a.partenza_minuti + 1) "
      "ORDER BY b.id_corsa_standard, b.sub";
  const std::vector<std::string> speed_judge = db.rows(kSpeedJudge);
  const std::vector<std::string> box_judge = db.rows(
      "SELECT 'code=' || codice_fermata, CASE WHEN X(geometry) = 0 AND Y(geometry) = 0 THEN 'fermata in POINT(0 0)' "
      "ELSE printf('fermata in POINT(%.2f %.2f), fuori dall''Italia', X(geometry), Y(geometry)) END "
      "FROM tpl_fermate WHERE geometry IS NOT NULL AND ((X(geometry) = 0 AND Y(geometry) = 0) "
      "OR Transform(geometry, 4326) IS NULL OR NOT (Y(Transform(geometry, 4326)) BETWEEN 35 AND 48 "
      "AND X(Transform(geometry, 4326)) BETWEEN 6 AND 19)) ORDER BY codice_fermata");
  EXPECT_EQ(speed, speed_judge);
  EXPECT_EQ(box, box_judge);
  // The planted cases are of every kind, and not every row is a finding.
  const auto count = [](const std::vector<std::string>& rows, const char* text) {
    long n = 0;
    for (const std::string& r : rows) n += r.find(text) != std::string::npos;
    return n;
  };
  EXPECT_GE(count(speed_judge, "prima della partenza"), 5);
  EXPECT_GE(count(speed_judge, "più di 120"), 5);
  EXPECT_LT(speed_judge.size(), static_cast<std::size_t>(db.integer("SELECT count(*) FROM tpl_corse_standard_orari")));
  EXPECT_GE(count(box_judge, "fuori dall'Italia"), 5);
  EXPECT_EQ(count(box_judge, "POINT(0 0)"), 1);
  EXPECT_LT(box_judge.size(), static_cast<std::size_t>(db.integer("SELECT count(*) FROM tpl_fermate")));

  // A value of a type the loaders never store (a text among the minutes):
  // the query decides, with SQL's own rules for comparing it.
  db.exec("UPDATE tpl_corse_standard_orari SET arrivo_minuti = 'x' WHERE rowid = 5");
  speed.clear();
  for (const derive::Finding& f : derive::find_implausibilities(db.context()))
    if (std::string(f.table) == "tpl_corse_standard_orari") speed.push_back(f.key + "|" + f.problem);
  EXPECT_EQ(speed, db.rows(kSpeedJudge));
  EXPECT_NE(speed, speed_judge);
}

}  // namespace
}  // namespace vetrix::test
