// The problem report (-r): a document with one planted fault of each kind
// gives one row per item that did not reach its table, with the element's
// position, its name as written, its key and what became of it; the figures
// at the end agree with the database; failures of the report itself never
// stop the conversion.
#include <gtest/gtest.h>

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

  const auto records = parse_csv(read_file(csv));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], (std::vector<std::string>{"line", "column", "element", "key", "table", "problem", "effect"}));
  struct Expected {
    int line;  // 1-based line of the element
    const char* element;
    const char* key;
    const char* table;
    const char* effect;
  };
  const Expected kExpected[] = {
      {6, "FMT", "code=A", "tpl_fermate", "row refused"},
      {9, "Riv", "code=R1", "tpl_rivendite", "row not stored"},
      {15, "Kal", "data=05/01/2010 code=X", "tpl_calendario", "row refused"},
      {19, "Trt", "id=2", "tpl_tratte", "row not stored"},
      {20, "Trt", "id=3", "tpl_tratte", "row not stored"},
      {26, "ItnTrt", "route=P1 sub=2", "tpl_percorsi_tratte", "row refused"},
      {27, "StdFmt", "sub=1", "tpl_corse_standard_orari", "row not stored"},
      {30, "StdFmt", "id=7 sub=2", "tpl_corse_standard_orari", "row refused"},
      {34, "Corsa", "id=400", "tpl_corse", "row not stored"},
      {43, "Corsa", "", "", "load stopped"},
      {35, "Lotto", "", "tpl_corse tpl_linee_aziendali tpl_linee_standard tpl_periodi", "section discarded"},
  };
  std::vector<std::vector<std::string>> problems, summary;
  for (std::size_t i = 1; i < records.size(); ++i) (records[i][5] == "summary" ? summary : problems).push_back(records[i]);
  ASSERT_EQ(problems.size(), std::size(kExpected));
  for (std::size_t i = 0; i < problems.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const auto& row = problems[i];
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[0], std::to_string(kExpected[i].line));
    const std::size_t column = kLines[kExpected[i].line - 1].find(std::string("<") + kExpected[i].element) + 1;
    EXPECT_EQ(row[1], std::to_string(column));
    EXPECT_EQ(row[2], kExpected[i].element);
    EXPECT_EQ(row[3], kExpected[i].key);
    EXPECT_EQ(row[4], kExpected[i].table);
    EXPECT_EQ(row[6], kExpected[i].effect);
    EXPECT_FALSE(row[5].empty());
  }
  EXPECT_EQ(problems[0][5], "UNIQUE constraint failed: tpl_fermate.codice_fermata");
  EXPECT_EQ(problems[2][5], "FOREIGN KEY constraint failed");
  EXPECT_EQ(problems[9][5], "invalid XML");

  // The figures: stored as counted in the database, refused and not stored
  // as the rows above count them, the discarded lot's rows among the latter.
  Db check(db);
  ASSERT_EQ(summary.size(), 15u);
  for (const auto& row : summary) {
    SCOPED_TRACE(row[4]);
    EXPECT_EQ(row[0] + row[1] + row[2] + row[3], "");
    long refused = 0, not_stored = 0;
    for (const auto& p : problems)
      if (p[4] == row[4]) (p[6] == "row refused" ? refused : not_stored) += p[6] == "row refused" || p[6] == "row not stored";
    if (row[4] == "tpl_corse" || row[4] == "tpl_periodi" || row[4] == "tpl_linee_standard" ||
        row[4] == "tpl_linee_aziendali")
      ++not_stored;  // the one row each that the discarded lot had stored
    EXPECT_EQ(row[6], std::to_string(check.integer("SELECT count(*) FROM " + row[4])) + " stored, " +
                          std::to_string(refused) + " refused, " + std::to_string(not_stored) + " not stored");
  }
}

TEST(Report, CleanRunWritesTheHeaderAndTheFigures) {
  TempDir dir;
  const std::string csv = dir.file("report.csv");
  RunResult r = run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", dir.file("out.sqlite"),
                            "--REPORT-PATH", csv});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto records = parse_csv(read_file(csv));
  ASSERT_EQ(records.size(), 16u);
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i][5], "summary");
  EXPECT_EQ(records[2], (std::vector<std::string>{"", "", "", "", "tpl_fermate", "summary",
                                                  "32 stored, 0 refused, 0 not stored"}));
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
  const auto records = parse_csv(read_file(csv));
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1][6], "stage failed");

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

}  // namespace
}  // namespace vetrix::test
