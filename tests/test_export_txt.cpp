// The seven fixed-width text files of the OrxTxt export, compared byte for
// byte with records written out by hand from their layouts.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "export/orxtxt/export.hpp"
#include "support/capture.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

struct ExportResult {
  int rc = -1;
  std::string out;
  std::string err;
};

// Runs the whole export into `dir` with its output captured.
ExportResult run_export(RunContext& db, const std::string& dir) {
  Printed printed;
  const int rc = capture(printed, [&] { return exporter::export_txt(db, dir.c_str()); });
  return {rc, printed.out, printed.err};
}

// The same with every file the export writes limited to `limit` bytes, as
// on a disk that fills up: a write past the limit fails.
ExportResult run_export_limited(RunContext& db, const std::string& dir, long limit) {
  const RunResult child =
      run_in_child([&] { return exporter::export_txt(db, dir.c_str()); }, RunEnv{RunEnv::User::same, limit});
  return {child.status, child.out, child.err};
}

// The records of a file whose order the engine chooses, sorted; each must end
// in CR LF, and the file must hold nothing else.
std::vector<std::string> sorted_records(const std::string& bytes) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "record without CR LF: " << bytes.substr(start);
      break;
    }
    records.push_back(bytes.substr(start, end + 2 - start));
    start = end + 2;
  }
  std::sort(records.begin(), records.end());
  return records;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::string kAllProgressLines =
    "\tgenerazione QV_PROTO.TXT\n"
    "\tgenerazione QV_CADEN.TXT\n"
    "\tgenerazione QV_CALEN.TXT\n"
    "\tgenerazione QV_HDORA.TXT\n"
    "\tgenerazione QV_EXTCOD.TXT\n"
    "\tgenerazione QV_PERIOD.TXT\n"
    "\tgenerazione QV_DTORA.TXT\n"
    "\tgenerazione QV_NODI.SHP\n"
    "\tgenerazione QV_ITIN.SHP\n";

const char* const kTextFiles[] = {"QV_PROTO.TXT",  "QV_CADEN.TXT",  "QV_CALEN.TXT", "QV_HDORA.TXT",
                                  "QV_EXTCOD.TXT", "QV_PERIOD.TXT", "QV_DTORA.TXT"};

// A built database with foreign keys switched off, so that the fixtures can
// carry whatever ids a layout case needs.
class ExportTxt : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.setup());
    db_.exec("PRAGMA foreign_keys = OFF");
    db_.exec("INSERT INTO tpl_comunicazione (id_azienda, id_lotto, mittente, data_inizio, data_fine, tipo, livello, "
             "data_ricezione, nro_protocollo) VALUES (1, 3, 'Ufficio Orari', '2010-01-01', '2010-12-31', 'ORARIO', "
             "'2.0', '2009-12-14', 42)");
  }
  std::string file(const char* name) const { return read_file(out_ + "/" + name); }

  Db db_;
  TempDir dir_;
  const std::string out_ = dir_.file("orx");  // not there yet: the export makes it
};

// The stop name whose 40-byte field ends inside the two bytes of "à".
const std::string kName39 = "Ospedale Civile - padiglione nord ovest";
const std::string kNameAcrossCut = kName39 + "\xc3\xa0 est";

void insert_network(const Db& db) {
  db.exec("INSERT INTO tpl_cadenze VALUES ('FER', 'Feriale'), ('FEST', '" + std::string(65, 'x') + "')");
  db.exec("INSERT INTO tpl_calendario VALUES ('2010-01-04', 'FER', NULL), ('0000-00-00', 'FER', 'nota'), "
          "('2010-13-45', 'FEST', 'mese tredici'), ('2010/01/05', 'FEST', 'barre'), ('2010-1-05', 'FER', NULL)");
  db.exec("INSERT INTO tpl_fermate VALUES ('F001', 'Piazza Garibaldi', 'Via Roma 1', MakePoint(1500000, 5000000, 3003)), "
          "('F002', '" + kNameAcrossCut + "', NULL, MakePoint(1500100, 5000100, 3003))");
  db.exec("INSERT INTO tpl_percorsi (codice_percorso, denominazione, lunghezza_metri) VALUES "
          "('P001', 'Centro - Stazione', 12345.4), ('P002', NULL, 123456789.2)");
  db.exec("INSERT INTO tpl_corse_standard VALUES (10, 'P001', 35), (20, 'P002', 5)");
  db.exec("INSERT INTO tpl_corse_standard_orari VALUES (10, 1, 0, 'F001', 0, 0, 1, 0, 0), "
          "(10, 2, 5200.7, 'F002', 35, 36, 0, 1, 1), (20, 1, 0, 'F001', 0, 0, 0, 0, 0)");
  // id_corsa, safe_id, codice_corsa_aziendale, codice_linea_aziendale, verso,
  // id_corsa_standard, partenza_minuti, gestione, subappalto, id_ente
  db.exec("INSERT INTO tpl_corse VALUES (100, 1, 'C-1', 'L1', 'A', 10, 1465, 1, 2, 5), "
          "(101, 2, NULL, 'L2', '', 20, -1, 1, 1, -1), (102, 1234567, 'C-3', 'L1', 'RI', 10, 1439, 1, 1, 5)");
  db.exec("INSERT INTO tpl_periodi VALUES (100, '2010-01-01', '2010-06-30', 'FER', 0), "
          "(100, '2009-09-01', '2009-12-31', 'FEST', 2), (102, '0000-00-00', '2010-12-31', 'FER', 1)");
}

TEST_F(ExportTxt, WritesEveryFileByteForByte) {
  insert_network(db_);
  ExportResult r = run_export(db_, out_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kAllProgressLines);

  const std::string proto = "0001" "20091214" "000042" "20100101" "20101231" "Ufficio Orari" + blanks(27) + "\r\n";
  ASSERT_EQ(proto.size(), 74u + 2);
  EXPECT_EQ(file("QV_PROTO.TXT"), proto);

  // The 65-byte cadence name keeps its first 60 bytes.
  const std::vector<std::string> caden = {"0001" "FER" + blanks(7) + "Feriale" + blanks(53) + "\r\n",
                                          "0001" "FEST" + blanks(6) + std::string(60, 'x') + "\r\n"};
  for (const auto& line : caden) EXPECT_EQ(line.size(), 74u + 2);
  EXPECT_EQ(sorted_records(file("QV_CADEN.TXT")), sorted(caden));

  // Note before cadence; a NULL note is 20 blanks; only 10-byte texts with
  // '-' in places 5 and 8 are dates, their digits unchecked.
  const std::vector<std::string> calen = {
      "0001" "00000000" "barre" + blanks(15) + "FEST" + blanks(6) + "\r\n",
      "0001" "00000000" "nota" + blanks(16) + "FER" + blanks(7) + "\r\n",
      "0001" "00000000" + blanks(20) + "FER" + blanks(7) + "\r\n",
      "0001" "20100104" + blanks(20) + "FER" + blanks(7) + "\r\n",
      "0001" "20101345" "mese tredici" + blanks(8) + "FEST" + blanks(6) + "\r\n"};
  for (const auto& line : calen) EXPECT_EQ(line.size(), 42u + 2);
  EXPECT_EQ(sorted_records(file("QV_CALEN.TXT")), sorted(calen));

  // Trip 2: id_ente -1 keeps its sign inside the width, an empty verso is a
  // blank, the 9-digit length is written whole. Trip 1234567 shifts its
  // record by one; a two-letter verso gives its first letter.
  const std::string hdora1 = "0001" "000001" "C-1" + blanks(17) + blanks(10) + "0005" "0000" "00012345" "0035"
                             "00012345" "0035" "L1" + blanks(8) + "A" "P001" + blanks(16) + "000000"
                             "Centro - Stazione" + blanks(103) + "\r\n";
  const std::string hdora2 = "0001" "000002" + blanks(20) + blanks(10) + "-001" "0000" "123456789" "0005"
                             "123456789" "0005" "L2" + blanks(8) + " " "P002" + blanks(16) + "000000" +
                             blanks(120) + "\r\n";
  const std::string hdora3 = "0001" "1234567" "C-3" + blanks(17) + blanks(10) + "0005" "0000" "00012345" "0035"
                             "00012345" "0035" "L1" + blanks(8) + "R" "P001" + blanks(16) + "000000"
                             "Centro - Stazione" + blanks(103) + "\r\n";
  EXPECT_EQ(hdora1.size(), 229u + 2);
  EXPECT_EQ(file("QV_HDORA.TXT"), hdora1 + hdora2 + hdora3);

  const std::string extcod1 = "0001" "000001" "0003" "0001" "0002" "\r\n";
  EXPECT_EQ(extcod1.size(), 22u + 2);
  EXPECT_EQ(file("QV_EXTCOD.TXT"), extcod1 + "0001" "000002" "0003" "0001" "0001" "\r\n"
                                             "0001" "1234567" "0003" "0001" "0001" "\r\n");

  // Ordered by trip, then start date; an exclusion of 2 is the flag 1.
  const std::string period1 = "0001" "000001" "FEST" + blanks(6) + "20090901" "20091231" "1" "\r\n";
  EXPECT_EQ(period1.size(), 37u + 2);
  EXPECT_EQ(file("QV_PERIOD.TXT"), period1 + "0001" "000001" "FER" + blanks(7) + "20100101" "20100630" "0" "\r\n" +
                                       "0001" "1234567" "FER" + blanks(7) + "00000000" "20101231" "1" "\r\n");

  // Clock times: 1465 is 0025, 1500 is 0100, -1 stays -001, 1439 is 2359,
  // 1474 is 0034. The stop name cut falls inside "à": 39 bytes and a blank.
  const std::string zeros = "0000000000000000";
  const std::string dtora1 = "0001" "000001" "0001" "F001" + blanks(6) + zeros + "Piazza Garibaldi" + blanks(24) +
                             "Via Roma 1" + blanks(30) + "00000000" "0025" "0025" "100" "\r\n";
  const std::string dtora2 = "0001" "000001" "0002" "F002" + blanks(6) + zeros + kName39 + " " + blanks(40) +
                             "00005201" "0100" "0101" "011" "\r\n";
  const std::string dtora3 = "0001" "000002" "0001" "F001" + blanks(6) + zeros + "Piazza Garibaldi" + blanks(24) +
                             "Via Roma 1" + blanks(30) + "00000000" "-001" "-001" "000" "\r\n";
  const std::string dtora4 = "0001" "1234567" "0001" "F001" + blanks(6) + zeros + "Piazza Garibaldi" + blanks(24) +
                             "Via Roma 1" + blanks(30) + "00000000" "2359" "2359" "100" "\r\n";
  const std::string dtora5 = "0001" "1234567" "0002" "F002" + blanks(6) + zeros + kName39 + " " + blanks(40) +
                             "00005201" "0034" "0035" "011" "\r\n";
  EXPECT_EQ(dtora1.size(), 139u + 2);
  EXPECT_EQ(dtora2.size(), 139u + 2);
  EXPECT_EQ(file("QV_DTORA.TXT"), dtora1 + dtora2 + dtora3 + dtora4 + dtora5);
}

TEST_F(ExportTxt, TablesWithoutRowsGiveEmptyFiles) {
  db_.exec("INSERT INTO tpl_cadenze VALUES ('FER', 'Feriale')");
  ExportResult r = run_export(db_, out_);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, kAllProgressLines);
  for (const char* name : {"QV_CALEN.TXT", "QV_HDORA.TXT", "QV_EXTCOD.TXT", "QV_PERIOD.TXT", "QV_DTORA.TXT"}) {
    EXPECT_TRUE(file_exists(out_ + "/" + name)) << name;
    EXPECT_EQ(file(name), "") << name;
  }
  EXPECT_EQ(file("QV_CADEN.TXT"), "0001" "FER" + blanks(7) + "Feriale" + blanks(53) + "\r\n");
}

TEST_F(ExportTxt, DirectoryWhoseParentIsMissingWritesNothing) {
  const std::string dir = dir_.file("missing/orx");
  ExportResult r = run_export(db_, dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir + "/QV_PROTO.TXT'\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(file_exists(dir_.file("missing")));
}

// A file whose records cannot reach the disk fails the export: the
// directory is replaced as a whole or not at all, so nothing of the failed
// export is left, no temporary file either.
TEST_F(ExportTxt, RecordsThatCannotBeWrittenFailTheExport) {
  insert_network(db_);
  // QV_PROTO.TXT (76 bytes) fits, QV_CADEN.TXT (152 bytes) does not.
  ExportResult r = run_export_limited(db_, out_, 100);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "impossibile scrivere '" + out_ + "/QV_CADEN.TXT'\n");
  EXPECT_EQ(r.out, "\tgenerazione QV_PROTO.TXT\n\tgenerazione QV_CADEN.TXT\n");
  EXPECT_EQ(directory_listing(out_), std::vector<std::string>{});
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{});
}

// An export that fails part way leaves the files of an earlier export as
// they were, those it finished before the failure included.
TEST_F(ExportTxt, FailedExportLeavesTheEarlierFilesWhole) {
  insert_network(db_);
  ASSERT_EQ(run_export(db_, out_).rc, 1);
  const std::vector<std::string> names = directory_listing(out_);
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(read_file(out_ + "/" + name));
  db_.exec("UPDATE tpl_comunicazione SET nro_protocollo = 7");
  db_.exec("UPDATE tpl_corse SET partenza_minuti = partenza_minuti + 1");
  // Every text file but QV_DTORA.TXT (705 bytes) fits.
  ExportResult r = run_export_limited(db_, out_, 700);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "impossibile scrivere '" + out_ + "/QV_DTORA.TXT'\n");
  EXPECT_EQ(directory_listing(out_), names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_file(out_ + "/" + names[i]), before[i]) << names[i];
}

TEST_F(ExportTxt, QueryThatDoesNotPrepareLeavesNoFileAndStops) {
  insert_network(db_);
  db_.exec("DROP TABLE tpl_calendario");
  ExportResult r = run_export(db_, out_);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "SQL error: no such table: tpl_calendario\n");
  EXPECT_EQ(r.out, "\tgenerazione QV_PROTO.TXT\n\tgenerazione QV_CADEN.TXT\n\tgenerazione QV_CALEN.TXT\n");
  EXPECT_EQ(directory_listing(out_), std::vector<std::string>{});
}

// Interrupts every statement at its first step.
int interrupt_at_once(void*) { return 1; }

TEST_F(ExportTxt, StepFailureStopsTheExport) {
  sqlite3_progress_handler(db_, 1, interrupt_at_once, nullptr);
  ExportResult r = run_export(db_, out_);
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "SQL error: interrupted\n");
  EXPECT_EQ(r.out, "\tgenerazione QV_PROTO.TXT\n");
  EXPECT_EQ(file("QV_PROTO.TXT"), "");
  EXPECT_FALSE(file_exists(out_ + "/QV_CADEN.TXT"));
  EXPECT_TRUE(directory_listing(out_).empty());  // nothing partial, nothing temporary
}

// A second export into the same directory replaces the earlier files.
TEST_F(ExportTxt, SecondExportReplacesTheFiles) {
  ASSERT_EQ(run_export(db_, out_).rc, 1);
  db_.exec("UPDATE tpl_comunicazione SET nro_protocollo = 7, mittente = 'Altro'");
  ASSERT_EQ(run_export(db_, out_).rc, 1);
  EXPECT_EQ(file("QV_PROTO.TXT"), "0001" "20091214" "000007" "20100101" "20101231" "Altro" + blanks(35) + "\r\n");
  for (const char* name : kTextFiles) EXPECT_TRUE(file_exists(out_ + "/" + name)) << name;
}

}  // namespace
}  // namespace vetrix::test
