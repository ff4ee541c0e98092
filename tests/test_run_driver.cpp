// The command line, the run sequence and its closing lines, through the real binary.
#include <gtest/gtest.h>

#include "support/support.hpp"

namespace vetrix::test {
namespace {

const std::string kUsage =
    "\n\nuso: vetrix ARGLIST\n"
    "==============================================================\n"
    "-h or --help               stampa questo messaggio di help\n"
    "-d or --db-path  pathname  path del DB SpatiaLite [output]\n"
    "-x or --xml-path pathname  path del file XML [input]\n"
    "\nse si desidera esportare i files nel vecchio formato OrxTxt:\n"
    "-t or --dir-txt-path dir   path DIR per OrxTxt [output]\n"
    "\nse si desidera esportare il servizio come feed GTFS:\n"
    "-g or --dir-gtfs-path path path DIR o archivio .zip per GTFS [output]\n"
    "   --gtfs-url URL          URL di azienda ed editore [obbligatorio con -g]\n"
    "   --gtfs-route-type N     tipo GTFS delle linee (predefinito 3, autobus)\n"
    "\nse si desidera esportare il servizio in NeTEx (profilo EPIP):\n"
    "-n or --netex-path path    path del file XML o archivio .zip per NeTEx [output]\n"
    "\nse si desidera ricominciare su un DB lasciato da un'esecuzione fallita:\n"
    "   --overwrite             cancella il DB e il suo journal prima di convertire\n"
    "\nse si desidera un rapporto dei problemi del documento:\n"
    "-r or --report-path file   path del rapporto: CSV, .xlsx, .html o .gpkg [output]\n"
    "                           (uno per forma, anche insieme)\n"
    "   --no-progress           nessuna riga di avanzamento sul terminale\n"
    "\nse si desidera un progetto QGIS del DB, con stili e relazioni:\n"
    "   --qgis-project file     path del progetto QGIS .qgz [output]\n"
    "\nse si desidera solo controllare il documento (DB temporaneo, poi cancellato):\n"
    "   --check                 carica e controlla, scrive solo rapporto e riepilogo\n"
    "\nstato di uscita: 0 tutto eseguito, 1 una fase non completata,\n"
    "255 argomenti errati o file non apribili\n";

const std::string kMissingDb = "ti sei dimenticato --db-path ?\n";
const std::string kMissingXml = "ti sei dimenticato --xml-path ?\n";

struct ArgCase {
  const char* what;
  std::vector<std::string> args;
  std::string err;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.what; }

class ArgumentErrors : public testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentErrors, PrintUsageAndExit255) {
  const ArgCase& c = GetParam();
  RunResult r = run_vetrix(c.args);
  EXPECT_EQ(r.status, 255) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrors,
    testing::Values(
        ArgCase{"no arguments", {}, kMissingDb + kMissingXml + kUsage},
        ArgCase{"trailing -d has no value", {"-x", "doc.xml", "-d"}, kMissingDb + kUsage},
        ArgCase{"only the database", {"--db-path", "out.sqlite"}, kMissingXml + kUsage},
        ArgCase{"-h", {"-h"}, kUsage},
        ArgCase{"--help in capitals", {"--HELP", "-d"}, kUsage},
        ArgCase{"capital -H is unknown", {"-H"}, "argomento non riconosciuto: -H\n" + kUsage},
        ArgCase{"capital -D is unknown", {"-D", "x.sqlite", "-x", "doc.xml"},
                "argomento non riconosciuto: -D\nargomento non riconosciuto: x.sqlite\n" + kUsage},
        ArgCase{"unknown then -h", {"foo", "-h", "bar"}, "argomento non riconosciuto: foo\n" + kUsage},
        ArgCase{"unknown with missing paths", {"foo"}, "argomento non riconosciuto: foo\n" + kUsage},
        ArgCase{"-d takes -x as its value", {"-d", "-x", "doc.xml"},
                "argomento non riconosciuto: doc.xml\n" + kUsage},
        ArgCase{"-h as a value is not help", {"-d", "-h"}, kMissingXml + kUsage}),
    NameFromWhat());

TEST(RunDriver, MissingInputDoesNotCreateTheDatabase) {
  TempDir dir;
  const std::string db = dir.file("out.sqlite"), xml = dir.file("missing.xml");
  RunResult r = run_vetrix({"-d", db, "-x", xml});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + xml + "'\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(file_exists(db));
}

TEST(RunDriver, DirectoryAsInputIsUnopenable) {
  TempDir dir;
  const std::string db = dir.file("out.sqlite");
  RunResult r = run_vetrix({"-d", db, "-x", dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir.path() + "'\n");
  EXPECT_FALSE(file_exists(db));
}

TEST(RunDriver, UnopenableDatabaseIsReported) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  const std::string db = dir.file("no/such/dir/out.sqlite");
  RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", db});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + db + "': unable to open database file\n");
  EXPECT_EQ(r.out, "");
}

const std::string kSetupLines =
    "\tcreazione tavole Spatial MetaData ...\n"
    "\tabilitazione vincoli Foreign Keys ...\n"
    "\tinizializzazione tavola SPATIAL_REF_SYS ...\n"
    "\tcreazione tavole VELTARO ...\n"
    "\tinizializzazione tavola TPL_AZIENDE ...\n"
    "\tinizializzazione tavola TPL_ENTI ...\n"
    "\tinizializzazione tavola TPL_LOTTI ...\n";

TEST(RunDriver, MinimalDocumentRunsEveryStageAndCloses) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc("", "1.0"));
  // Long forms in any case; a repeated option keeps its last value; a trailing -t is dropped.
  RunResult r = run_vetrix({"--DB-Path", dir.file("first.sqlite"), "-d", dir.file("out.sqlite"), "--Xml-Path",
                            dir.file("doc.xml"), "-t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, kSetupLines.size()), kSetupLines);
  EXPECT_NE(r.out.find("\talimentazione tavola TPL_COMUNICAZIONE ...\n"), std::string::npos);
  const std::string closing = "\nGenerazione DB SpatiaLite terminata\n\n";
  ASSERT_GE(r.out.size(), closing.size());
  EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing);
  EXPECT_FALSE(file_exists(dir.file("first.sqlite")));
  EXPECT_TRUE(file_exists(dir.file("out.sqlite")));
  // A level-1 document asks for no route rebuild.
  EXPECT_EQ(r.out.find("ricostruzione"), std::string::npos);
  // The database says it is complete.
  EXPECT_EQ(Db(dir.file("out.sqlite")).integer("PRAGMA user_version"), 1);
}

TEST(RunDriver, SecondRunFailsAtTheSeedAndKeepsTheFirstRunsData) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  const std::string db = dir.file("out.sqlite");
  ASSERT_EQ(run_vetrix({"-d", db, "-x", dir.file("doc.xml")}).status, 0);
  RunResult r = run_vetrix({"-d", db, "-x", dir.file("doc.xml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("SQL error: UNIQUE constraint failed: spatial_ref_sys.srid\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
  EXPECT_EQ(r.out.find("VELTARO"), std::string::npos);  // the run stopped at the seed
  Db check(db);
  EXPECT_EQ(check.integer("SELECT count(*) FROM spatial_ref_sys"), 3718);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_comunicazione"), 1);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_aziende"), 210);
}

TEST(RunDriver, FailedLoadSkipsTheLaterStagesAndExitsOne) {
  TempDir dir;
  write_file(dir.file("doc.xml"), "<OrxXml><Fermate></OrxXml>");
  RunResult r = run_vetrix({"-d", dir.file("out.sqlite"), "-x", dir.file("doc.xml"), "-t", dir.file("txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mismatched tag at line 1\nesportazione OrxTxt non eseguita: il DB non è completo\n");
  EXPECT_EQ(r.out, kSetupLines);
  EXPECT_FALSE(file_exists(dir.file("txt")));
  // The database left behind says it is incomplete.
  EXPECT_EQ(Db(dir.file("out.sqlite")).integer("PRAGMA user_version"), 0);
}

TEST(RunDriver, OverwriteStartsAgainOnADatabaseLeftBehind) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  const std::string db = dir.file("out.sqlite");
  ASSERT_EQ(run_vetrix({"-d", db, "-x", dir.file("doc.xml")}).status, 0);
  write_file(db + "-journal", "");  // as a killed run can leave it
  RunResult r = run_vetrix({"-d", db, "-x", dir.file("doc.xml"), "--OVERWRITE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
  EXPECT_FALSE(file_exists(db + "-journal"));
  Db check(db);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_comunicazione"), 1);
  EXPECT_EQ(check.integer("PRAGMA user_version"), 1);

  // A file that is no database is never removed.
  write_file(dir.file("notes.txt"), "not a database");
  r = run_vetrix({"-d", dir.file("notes.txt"), "-x", dir.file("doc.xml"), "--overwrite"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir.file("notes.txt") + "': file is not a database\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("notes.txt")), "not a database");
}

}  // namespace
}  // namespace vetrix::test
