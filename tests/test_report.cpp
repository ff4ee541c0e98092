// The problem report (-r): a document with one planted fault of each kind
// gives one row per item that did not reach its table, with the element's
// position, its name as written, its key and what became of it; the figures
// at the end agree with the database; failures of the report itself never
// stop the conversion.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "support/support.hpp"

namespace vetrix::test {
namespace {

// One element per line, so that a planted fault's line is its index + 1.
const std::vector<std::string> kLines = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<OrxXml azienda="1" level="2.0" data="14/12/2009" inizio="01/01/2010" fine="31/12/2010" agente="U" tipo="T" nro="42">)",
    R"(<Fermate>)",
    R"(<Fmt code="A" name="Piazza, centro" ubic="" x="1515000" y="5030000"/>)",
    R"(<Fmt code="B" name="Stazione" ubic="" x="1516000" y="5031000"/>)",
    R"(  <FMT code="A" name="again" ubic="" x="1" y="1"/>)",  // repeated code: refused
    R"(</Fermate>)",
    R"(<Rivendite>)",
    R"(<Riv code="R1" name="Edicola" ragsoc="" ubic="" chiuso="" x="1" y="2"/>)",  // replaced below: not stored
    R"(<Riv code="R1" name="Tabacchi" ragsoc="" ubic="" chiuso="" x="3" y="4"/>)",
    R"(</Rivendite>)",
    R"(<Cadenze><Cad code="F" name="Feriale"/></Cadenze>)",
    R"(<Calendario>)",
    R"(<Kal data="04/01/2010" code="F" note=""/>)",
    R"(<Kal data="05/01/2010" code="X" note=""/>)",  // unknown cadence: refused
    R"(</Calendario>)",
    R"(<Tratte>)",
    R"(<Trt id="1" fmIni="A" fmFin="B" metri="10"><Geom pts="2"><Pt x="1" y="1"/><Pt x="1" y="0"/></Geom></Trt>)",
    R"(<Trt id="2" fmIni="A" fmFin="B" metri="10"></Trt>)",  // no Geom: not stored
    R"(<Trt id="3" fmIni="A" fmFin="B" metri="10"></Trt>)",  // the Trt after one without Geom is not read
    R"(<Trt id="4" fmIni="A" fmFin="B" metri="10"><Geom pts="2"><Pt x="1" y="1"/><Pt x="2" y="0"/></Geom></Trt>)",
    R"(</Tratte>)",
    R"(<Percorsi>)",
    R"(<Itn code="P1" name="uno" metri="10">)",
    R"(<ItnTrt sub="1" idTrt="1" metri="10"/>)",
    R"(<ItnTrt sub="2" idTrt="9" metri="10"/>)",  // unknown section: refused
    R"(<StdFmt sub="1" code="A" metri="0" arriva="0" parte="0" primaria="S" facolt="N" nonferma="N"/>)",  // outside a CorsaStd
    R"(<CorsaStd id="7" tempo="5">)",
    R"(<StdFmt sub="1" code="A" metri="0" arriva="0" parte="0" primaria="S" facolt="N" nonferma="N"/>)",
    R"(<StdFmt sub="2" code="Z" metri="5" arriva="5" parte="5" primaria="N" facolt="N" nonferma="N"/>)",  // unknown stop
    R"(</CorsaStd>)",
    R"(</Itn>)",
    R"(</Percorsi>)",
    R"(<Corsa id="400" v="A" code="" idStd="7" parte="07:00" enteCode="1" enteName="E"/>)",  // outside a Lotto
    R"(<Lotto code="3" name="Lotto">)",
    R"(<Ente code="1" name="Ente">)",
    R"(<Linea sigla="L1" name="Linea 1" denom="Centro">)",
    R"(<AzLinea sigla="A1">)",
    R"(<Gestore code="2" name="G"><Subappalto code="3" name="S">)",
    R"(<Corsa id="500" v="A" code="C500" idStd="7" parte="07:00" enteCode="1" enteName="E">)",
    R"(<Periodo inizio="01/01/2010" fine="31/12/2010" code="F" excl="N"/>)",
    R"(</Corsa>)",
    R"(<Corsa id="501" v="A" code="C501" idStd="7" enteCode="1" enteName="E"/>)",  // no parte: the load stops
    R"(</Subappalto></Gestore></AzLinea></Linea></Ente></Lotto>)",
    R"(</OrxXml>)",
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST(Report, OneRowPerPlantedFaultAndFiguresThatAgreeWithTheDatabase) {
  TempDir dir;
  write_file(dir.file("doc.xml"), joined(kLines));
  const std::string db = dir.file("out.sqlite"), csv = dir.file("report.csv");
  RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", db, "-r", csv});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("invalid XML\n"), std::string::npos) << r.err;

  const std::string text = read_file(csv);
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "a byte-order mark first";
  const auto records = parse_csv(text.substr(3));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], (std::vector<std::string>{"riga", "colonna", "elemento", "chiave", "tabella", "codice",
                                                  "problema", "effetto", "x", "y", "longitudine", "latitudine",
                                                  "caricate", "rifiutate", "non_caricate"}));
  // In the document's order; a refused row names what it is missing or repeats.
  struct Expected {
    int line;  // 1-based line of the element
    const char* element;
    const char* key;
    const char* table;
    const char* code;
    const char* problem;  // the whole text, or null when only its code is checked here
    const char* effect;
  };
  const Expected kExpected[] = {
      {6, "FMT", "code=A", "tpl_fermate", "chiave_ripetuta",
       "fermata 'A' ripetuta: ripete una riga già caricata con la stessa chiave", "riga rifiutata"},
      {9, "Riv", "code=R1", "tpl_rivendite", "rivendita_sostituita",
       "sostituita dalla rivendita con lo stesso codice alla riga 10", "riga non caricata"},
      {15, "Kal", "data=05/01/2010 code=X", "tpl_calendario", "cadenza_sconosciuta", "cadenza 'X' sconosciuta",
       "riga rifiutata"},
      {19, "Trt", "id=2", "tpl_tratte", "senza_geom", "Trt senza Geom", "riga non caricata"},
      {20, "Trt", "id=3", "tpl_tratte", "elemento_fuori_posto", "Trt dopo una Trt senza Geom", "riga non caricata"},
      {26, "ItnTrt", "route=P1 sub=2", "tpl_percorsi_tratte", "tratta_sconosciuta", "tratta 9 sconosciuta",
       "riga rifiutata"},
      {27, "StdFmt", "sub=1", "tpl_corse_standard_orari", "elemento_fuori_posto", nullptr, "riga non caricata"},
      {30, "StdFmt", "id=7 sub=2", "tpl_corse_standard_orari", "fermata_sconosciuta", "fermata 'Z' sconosciuta",
       "riga rifiutata"},
      {34, "Corsa", "id=400", "tpl_corse", "elemento_fuori_posto", "fuori da un Lotto", "riga non caricata"},
      {35, "Lotto", "", "tpl_corse tpl_linee_aziendali tpl_linee_standard tpl_periodi", "sezione_scartata",
       "sezione scartata: il caricamento si è fermato alla riga 43 (Corsa senza l'attributo 'parte'); il documento "
       "da lì in poi non è stato letto",
       "sezione scartata"},
      {43, "Corsa", "id=501", "", "struttura_non_valida", "documento non valido: Corsa senza l'attributo 'parte'",
       "caricamento interrotto"},
  };
  std::vector<std::vector<std::string>> problems, summary;
  for (std::size_t i = 1; i < records.size(); ++i) {
    ASSERT_EQ(records[i].size(), 15u) << "record " << i;
    (records[i][5] == "riepilogo" ? summary : problems).push_back(records[i]);
  }
  ASSERT_EQ(problems.size(), std::size(kExpected));
  for (std::size_t i = 0; i < problems.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const auto& row = problems[i];
    const Expected& e = kExpected[i];
    EXPECT_EQ(row[0], std::to_string(e.line));
    const std::size_t column = kLines[e.line - 1].find(std::string("<") + e.element) + 1;
    EXPECT_EQ(row[1], std::to_string(column));
    EXPECT_EQ(row[2], e.element);
    EXPECT_EQ(row[3], e.key);
    EXPECT_EQ(row[4], e.table);
    EXPECT_EQ(row[5], e.code);
    if (e.problem) {
      EXPECT_EQ(row[6], e.problem);
    }
    EXPECT_EQ(row[7], e.effect);
    EXPECT_FALSE(row[6].empty());
  }

  // Rows about a stored stop carry its place, in EPSG:3003 and in WGS84 as
  // SpatiaLite's Transform gives it; the sales point is placed at the one
  // that replaced it. Rows about nothing that has a place carry none.
  Db check(db);
  for (const auto& row : problems) {
    SCOPED_TRACE(row[3]);
    if (row[2] == "FMT" || row[2] == "Riv") {
      const std::string table = row[2] == "FMT" ? "tpl_fermate WHERE codice_fermata = 'A'" : "tpl_rivendite";
      const std::vector<std::string> want =
          check.rows("SELECT printf('%.2f|%.2f|%.7f|%.7f', X(geometry), Y(geometry), X(Transform(geometry, 4326)), "
                     "Y(Transform(geometry, 4326))) FROM " + table);
      ASSERT_EQ(want.size(), 1u);
      EXPECT_EQ(row[8] + "|" + row[9] + "|" + row[10] + "|" + row[11], want[0]);
    } else if (row[2] == "Kal" || row[2] == "Lotto") {
      EXPECT_EQ(row[8] + row[9] + row[10] + row[11], "");
    }
  }

  // The figures, as numbers: stored as counted in the database, refused and
  // not stored as the rows above count them, the discarded lot's rows among
  // the latter.
  ASSERT_EQ(summary.size(), 15u);
  for (const auto& row : summary) {
    SCOPED_TRACE(row[4]);
    EXPECT_EQ(row[0] + row[1] + row[2] + row[3], "");
    long refused = 0, not_stored = 0;
    for (const auto& p : problems)
      if (p[4] == row[4]) (p[7] == "riga rifiutata" ? refused : not_stored) += p[7] == "riga rifiutata" || p[7] == "riga non caricata";
    if (row[4] == "tpl_corse" || row[4] == "tpl_periodi" || row[4] == "tpl_linee_standard" ||
        row[4] == "tpl_linee_aziendali")
      ++not_stored;  // the one row each that the discarded lot had stored
    const long stored = check.integer("SELECT count(*) FROM " + row[4]);
    EXPECT_EQ((std::vector<std::string>{row[12], row[13], row[14]}),
              (std::vector<std::string>{std::to_string(stored), std::to_string(refused), std::to_string(not_stored)}));
  }
}

TEST(Report, CleanRunSaysNoProblemWasFound) {
  TempDir dir;
  const std::string csv = dir.file("report.csv");
  RunResult r = run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", dir.file("out.sqlite"),
                            "--REPORT-PATH", csv});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto records = parse_csv(read_file(csv).substr(3));
  ASSERT_EQ(records.size(), 17u);
  EXPECT_EQ(records[1], (std::vector<std::string>{"", "", "", "", "", "nessun_problema",
                                                  "nessun problema trovato nel documento", "nessuno", "", "", "", "",
                                                  "", "", ""}));
  for (std::size_t i = 2; i < records.size(); ++i) EXPECT_EQ(records[i][5], "riepilogo");
  EXPECT_EQ(records[3], (std::vector<std::string>{"", "", "", "", "tpl_fermate", "riepilogo",
                                                  "righe: 32 caricate, 0 rifiutate, 0 non caricate", "riepilogo", "",
                                                  "", "", "", "32", "0", "0"}));
  EXPECT_EQ(records[2][6], "righe: 1 caricata, 0 rifiutate, 0 non caricate");
}

TEST(Report, StageFailureAndReportFailures) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  // The export cannot write its directory (a folder stands at one of its
  // names): a stage-failed row.
  const std::string csv = dir.file("report.csv");
  ASSERT_EQ(::mkdir(dir.file("orx").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("orx/QV_PROTO.TXT").c_str(), 0755), 0);
  RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("a.sqlite"), "-r", csv, "-t",
                            dir.file("orx")});
  EXPECT_EQ(r.status, 1);
  const auto records = parse_csv(read_file(csv).substr(3));
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1][5], "fase_non_completata");
  EXPECT_EQ(records[1][7], "fase non completata");

  // A report that cannot be created: nothing is converted.
  r = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("b.sqlite"), "-r", dir.file("missing/report.csv")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile scrivere '" + dir.file("missing/report.csv") + "': la cartella '" +
                       dir.file("missing") + "' non esiste\n");
  EXPECT_FALSE(file_exists(dir.file("b.sqlite")));

  // A report that cannot be written: said once, the conversion goes on, and
  // the run did not do all it was asked.
  ASSERT_TRUE(file_exists("/dev/full")) << "the test needs /dev/full";
  r = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("c.sqlite"), "-r", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "impossibile scrivere '/dev/full'\n");
  EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
}

// Every form from one run; an existing file is replaced only when it is a
// report of its form (from an earlier run), any other file is kept and the
// run ends before anything is converted; a form that cannot be written
// fails the run and leaves the others whole.
TEST(Report, EachFormReplacesOnlyAReportOfItsForm) {
  TempDir dir;
  write_file(dir.file("doc.xml"), joined(kLines));
  const char* const kForms[] = {"r.csv", "r.XLSX", "r.html", "r.gpkg"};
  std::vector<std::string> args = {"-x", dir.file("doc.xml"), "-d", dir.file("a.sqlite")};
  for (const char* form : kForms) args.insert(args.end(), {"-r", dir.file(form)});
  ASSERT_EQ(run_vetrix(args).status, 1);
  std::map<std::string, std::string> first;
  for (const char* form : kForms) {
    first[form] = read_file(dir.file(form));
    EXPECT_GT(first[form].size(), 100u) << form;
  }
  // The earlier reports are replaced by those of a second run.
  args[3] = dir.file("b.sqlite");
  EXPECT_EQ(run_vetrix(args).status, 1);
  for (const char* form : kForms) EXPECT_TRUE(file_exists(dir.file(form))) << form;
  EXPECT_EQ(read_file(dir.file("r.csv")), first["r.csv"]);

  // Files of the same kind that are no report: a table, a workbook, a page,
  // a GeoPackage (the database of a run is an SQLite file, as a GeoPackage is).
  struct Foreign {
    const char* name;
    std::string bytes;
  };
  const Foreign kForeign[] = {
      {"t.csv", "nome,valore\r\nA,1\r\n"},
      {"t.xlsx", "PK\x03\x04 a workbook of someone else"},
      {"t.html", "<!DOCTYPE html>\n<html><body>pagina</body></html>\n"},
      {"t.gpkg", read_file(dir.file("a.sqlite"))},
  };
  for (const Foreign& f : kForeign) {
    SCOPED_TRACE(f.name);
    write_file(dir.file(f.name), f.bytes);
    const RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("c.sqlite"), "-r", dir.file("x.csv"),
                                    "-r", dir.file(f.name)});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "impossibile aprire '" + dir.file(f.name) + "': non è un rapporto dei problemi\n");
    EXPECT_EQ(read_file(dir.file(f.name)), f.bytes);
    EXPECT_FALSE(file_exists(dir.file("c.sqlite")));
  }

  // One form that cannot be written: said once, the run fails, the others are whole.
  ASSERT_TRUE(file_exists("/dev/full")) << "the test needs /dev/full";
  const RunResult full = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("d.sqlite"), "-r", "/dev/full", "-r",
                                     dir.file("d.html"), "-r", dir.file("d.xlsx")});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("impossibile scrivere '/dev/full'\n"), std::string::npos) << full.err;
  EXPECT_NE(read_file(dir.file("d.html")).find("</html>\n"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("d.xlsx")).substr(0, 4), "PK\x03\x04");
}

}  // namespace
}  // namespace vetrix::test
