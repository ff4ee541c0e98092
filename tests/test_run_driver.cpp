// The command line, the run sequence and its closing lines, through the real binary.
#include <gtest/gtest.h>

#include "app/outputs.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

// Compared in full wherever a run ends with the help text, so a change to any option's wording
// must be made here as well. The two leading newlines belong to the text: they put a blank line
// between an error line, which already ends in its own newline, and the usage.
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
    "\nse si desidera sapere cosa cambia tra due consegne (due DB completi):\n"
    "   --compare OLD NEW       confronta i due DB, riepilogo e rapporto (-r, ogni forma)\n"
    "   --compare-metres N      metri oltre i quali fermate e linee sono spostate (1)\n"
    "   --compare-week DATA     un giorno GG/MM/AAAA della settimana delle corse per giorno\n"
    "\nse si desidera esportare un DB completo senza convertire di nuovo:\n"
    "-d DB senza -x, con -t, -g, -n o --qgis-project (il DB resta com'è)\n"
    "\n   --version               stampa la versione del programma\n"
    "\nstato di uscita: 0 tutto eseguito, 1 una fase non completata,\n"
    "255 argomenti errati o file non apribili, 128+N interrotto dal segnale N\n"
    "(130 SIGINT, 143 SIGTERM, 129 SIGHUP); con --check: 0 nessun problema,\n"
    "1 documento non caricato, 2 solo avvisi, 3 righe rifiutate o non caricate\n"
    "o valori sostituiti; con --compare: 0 nessuna differenza,\n"
    "3 i due DB sono diversi\n";

// With no arguments both lines are expected, the database first and the document second, followed
// by the usage. With only --db-path given, the second one stands alone before the usage.
const std::string kMissingDb = "ti sei dimenticato --db-path ?\n";
const std::string kMissingXml = "ti sei dimenticato --xml-path ?\n";

// One refused command line. `args` are the arguments as typed and `err` is the whole expected
// standard error, not a part of it, so a line too many fails the case as surely as one too few.
struct ArgCase {
  const char* what;
  std::vector<std::string> args;
  std::string err;
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ArgCase. Without it a failing case would be shown as the raw bytes of the struct instead of its
// label.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.what; }

class ArgumentErrors : public testing::TestWithParam<ArgCase> {};

// The help cases run through here too: -h prints the usage on standard error and exits 255, just
// as a wrong argument does, and standard output stays empty.
TEST_P(ArgumentErrors, PrintUsageAndExit255) {
  const ArgCase& c = GetParam();
  RunResult r = run_vetrix(c.args);
  EXPECT_EQ(r.status, 255) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
}

// Three kinds of ending are told apart. A missing value, or an option that does not fit the mode,
// gives its one line without the usage. An unknown argument gives its line and then the usage, and
// hides the missing-path lines: {"foo"} reports foo only. -h stops the scan, so in {"foo", "-h",
// "bar"} bar is not reported. An unknown -D takes no value, so in {"-D", "x.sqlite", ...} the path
// is reported as a second unknown argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrors,
    testing::Values(
        ArgCase{"no arguments", {}, kMissingDb + kMissingXml + kUsage},
        ArgCase{"trailing -d has no value", {"-x", "doc.xml", "-d"}, "manca il valore di -d\n"},
        ArgCase{"a value that is an option", {"-r", "--no-progress", "-x", "doc.xml", "-d", "o.sqlite"},
                "manca il valore di -r\n"},
        ArgCase{"trailing -r under --check", {"--check", "-x", "doc.xml", "-r"}, "manca il valore di -r\n"},
        ArgCase{"a long option without its value", {"-x", "doc.xml", "--DB-PATH"}, "manca il valore di --DB-PATH\n"},
        ArgCase{"a mistyped long option is named with its closest",
                {"--db", "x.sqlite", "-x", "doc.xml"},
                "argomento non riconosciuto: --db\nforse intendevi --db-path ?\n" + kUsage},
        ArgCase{"a misspelt switch", {"--overwirte", "-d", "x.sqlite", "-x", "doc.xml"},
                "argomento non riconosciuto: --overwirte\nforse intendevi --overwrite ?\n" + kUsage},
        ArgCase{"a long option far from any", {"--colour", "-d", "x.sqlite", "-x", "doc.xml"},
                "argomento non riconosciuto: --colour\n" + kUsage},
        ArgCase{"an empty NeTEx path", {"-x", "doc.xml", "-d", "o.sqlite", "-n", ""},
                "percorso non valido per --netex-path: ''\n" + kUsage},
        ArgCase{"an empty QGIS project path", {"-x", "doc.xml", "-d", "o.sqlite", "--qgis-project", ""},
                "percorso non valido per --qgis-project: ''\n" + kUsage},
        ArgCase{"a check with a NeTEx path", {"--check", "-x", "doc.xml", "-n", "check.xml"},
                "-n non si usa con --check: il controllo scrive solo il rapporto\n"},
        ArgCase{"a check with a database", {"--check", "-x", "doc.xml", "-d", "o.sqlite"},
                "-d non si usa con --check: il controllo scrive solo il rapporto\n"},
        ArgCase{"a check with an OrxTxt directory", {"--check", "-x", "doc.xml", "-t", "t"},
                "-t non si usa con --check: il controllo scrive solo il rapporto\n"},
        ArgCase{"a check with a feed", {"--check", "-x", "doc.xml", "-g", "g", "--gtfs-url", "https://e.org"},
                "-g non si usa con --check: il controllo scrive solo il rapporto\n"},
        ArgCase{"a check with a QGIS project", {"--check", "-x", "doc.xml", "--qgis-project", "p.qgz"},
                "--qgis-project non si usa con --check: il controllo scrive solo il rapporto\n"},
        ArgCase{"exports without a document take no report", {"-d", "o.sqlite", "-n", "n.xml", "-r", "r.csv"},
                "-r non si usa senza --xml-path: serve un documento da convertire\n"},
        ArgCase{"exports without a document take no --overwrite", {"-d", "o.sqlite", "-n", "n.xml", "--overwrite"},
                "--overwrite non si usa senza --xml-path: serve un documento da convertire\n"},
        ArgCase{"only the database", {"--db-path", "out.sqlite"}, kMissingXml + kUsage},
        ArgCase{"-h", {"-h"}, kUsage},
        ArgCase{"--help in capitals", {"--HELP", "-d"}, kUsage},
        ArgCase{"capital -H is unknown", {"-H"}, "argomento non riconosciuto: -H\n" + kUsage},
        ArgCase{"capital -D is unknown", {"-D", "x.sqlite", "-x", "doc.xml"},
                "argomento non riconosciuto: -D\nargomento non riconosciuto: x.sqlite\n" + kUsage},
        ArgCase{"unknown then -h", {"foo", "-h", "bar"}, "argomento non riconosciuto: foo\n" + kUsage},
        ArgCase{"unknown with missing paths", {"foo"}, "argomento non riconosciuto: foo\n" + kUsage},
        ArgCase{"-d does not take -x as its value", {"-d", "-x", "doc.xml"}, "manca il valore di -d\n"},
        ArgCase{"-h as a value is no value", {"-d", "-h"}, "manca il valore di -d\n"}),
    NameFromWhat());

// Every output of the registry, under each of its option's forms: an empty
// path is refused by the long form's name, before anything is written.
TEST(OutputRegistry, EveryOutputRefusesAnEmptyPath) {
  for (const app::Output& output : app::outputs())
    for (const char* form : {output.short_form, output.long_form}) {
      // An output may have no short form. The null has to be skipped here, because building the
      // argument string from it would be undefined behaviour.
      if (!form) continue;
      // The test creates no doc.xml, so the expected message can come only from checking the
      // arguments, ahead of any attempt to open the input. The last argument is an empty string,
      // which counts as a value that was given, not as a missing one.
      const RunResult r = run_vetrix({"-x", "doc.xml", "-d", "o.sqlite", form, ""});
      EXPECT_EQ(r.status, 255) << form;
      // The long form is expected even when the short one was typed: -n with an empty path is
      // reported as --netex-path.
      EXPECT_EQ(r.err, std::string("percorso non valido per ") + output.long_form + ": ''\n" + kUsage) << form;
      EXPECT_EQ(r.out, "") << form;
    }
}

// A check writes only what the registry lets it write: every other output's
// option is refused by name and its file never appears; the ones it takes
// are written.
TEST(OutputRegistry, CheckModeRefusesEveryOutputItDoesNotWrite) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  for (const app::Output& output : app::outputs()) {
    // The suffix matters for an output that takes one path per form, where the file name selects
    // the form, so it gets .csv. The others get .xml, which serves only as a path that must not
    // appear.
    const std::string path = dir.file(std::string("out") + (output.one_per_form ? ".csv" : ".xml"));
    const RunResult r = run_vetrix({"--check", "-x", dir.file("doc.xml"), output.long_form, path});
    if (output.with_check) {
      EXPECT_EQ(r.status, 0) << output.long_form << r.err;
      EXPECT_TRUE(file_exists(path)) << output.long_form;
      // Outputs with the same suffix share one path. A file left from this round would let a later
      // accepted output pass without writing anything, or make a later refused one look as if it
      // had written.
      std::remove(path.c_str());
    } else {
      EXPECT_EQ(r.status, 255) << output.long_form;
      // The run passes the long form, but the refusal is expected under the name option_name
      // gives, so the two may differ: the table above has -n for NeTEx and --qgis-project for the
      // project.
      EXPECT_EQ(r.err, std::string(app::option_name(output)) +
                           " non si usa con --check: il controllo scrive solo il rapporto\n")
          << output.long_form;
      EXPECT_FALSE(file_exists(path)) << output.long_form;
    }
  }
}

// A comparison takes the report only: every output it does not write is
// refused by name before either database is read.
TEST(OutputRegistry, CompareRefusesEveryOutputItDoesNotWrite) {
  for (const app::Output& output : app::outputs()) {
    // Neither database exists, so no run here can succeed. A refusal that names the option
    // therefore shows that the arguments were judged before the databases were opened.
    const RunResult r = run_vetrix({"--compare", "missing-old.sqlite", "missing-new.sqlite", output.long_form, "out.xml"});
    const std::string refusal =
        std::string(app::option_name(output)) + " non si usa con --compare: il confronto scrive solo il rapporto\n";
    // For an output that a comparison does take, the run still fails on the missing databases. All
    // that can be asked is that its error is not this refusal, so the exact message is left open.
    if (output.with_compare)
      EXPECT_NE(r.err, refusal) << output.long_form;
    else
      EXPECT_EQ(r.err, refusal) << output.long_form;
  }
}

// Each output's option is known to the scan: a long form short of its last
// letter is named as the one meant, and each export with a database and no
// document makes an export-only run (which takes no report).
TEST(OutputRegistry, EveryOutputIsKnownToTheArgumentScan) {
  for (const app::Output& output : app::outputs()) {
    // For example --netex-path becomes --netex-pat, one letter short and so close enough for the
    // suggestion. Expecting the full name back shows that the suggestions cover the registry's
    // options.
    const std::string cut(output.long_form, std::strlen(output.long_form) - 1);
    // The "v" stands where the option's value would be. The expected text has no second line for
    // it, so a mistyped option that is recognised as one taking a value also consumes the argument
    // after it.
    const RunResult typo = run_vetrix({cut, "v", "-x", "doc.xml", "-d", "o.sqlite"});
    EXPECT_EQ(typo.err, "argomento non riconosciuto: " + cut + "\nforse intendevi " + output.long_form + " ?\n" + kUsage);
    if (!output.export_of_database) continue;
    // The report option serves as a probe. Its refusal for want of --xml-path is given only once
    // the run has been accepted as export-only; an export the scan did not count would give the
    // missing-document line and the usage instead.
    const RunResult alone = run_vetrix({"-d", "o.sqlite", output.long_form, "out", "-r", "r.csv"});
    EXPECT_EQ(alone.err, "-r non si usa senza --xml-path: serve un documento da convertire\n") << output.long_form;
  }
}

// Each export of the registry, asked alone of a clean document, says its own
// closing line and writes its path; all asked of a document that fails to
// load are each said skipped by their registry name, in registry order.
TEST(OutputRegistry, ExportsCloseUnderTheirLineOrAreSkippedByName) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  write_file(dir.file("broken.xml"), "<OrxXml><Fermate></OrxXml>");
  // Collects every export for the one failing run at the end, while `skipped` collects the lines
  // expected from it. Both grow in the same loop, so they keep registry order together. The feed
  // URL is there because -g requires it.
  std::vector<std::string> all = {"-d", dir.file("broken.sqlite"), "-x", dir.file("broken.xml"), "--gtfs-url",
                                  "https://e.org"};
  // The parser's message comes first, since the exports are reported as skipped only after the
  // load has failed.
  std::string skipped = "mismatched tag at line 1\n";
  for (const app::Output& output : app::outputs()) {
    if (!output.export_of_database) continue;
    // An assertion and not an expectation, because `done` is dereferenced below and a null there
    // would crash the whole test program.
    ASSERT_NE(output.done, nullptr) << output.long_form;
    // Each export converts into a database of its own, since a second conversion into an existing
    // one would be refused without --overwrite.
    const std::string db = dir.file(std::string(output.name) + ".sqlite");
    // A directory, or a file of the name its kind takes.
    const bool file = output.place("out") == files::Place::file;
    // An output that goes to a directory gets no suffix. Of those that are files, the QGIS project
    // takes .qgz and the rest .xml. Skipping the two leading dashes of the long form gives names
    // such as out-netex-path.xml.
    const char* suffix = !file ? "" : std::strcmp(output.long_form, "--qgis-project") == 0 ? ".qgz" : ".xml";
    const std::string where = dir.file(std::string("out-") + (output.long_form + 2) + suffix);
    // The feed URL is passed with every export, not only with GTFS, and the expected status 0
    // shows that it is accepted when no feed is asked for.
    const RunResult r = run_vetrix({"-d", db, "-x", dir.file("doc.xml"), output.long_form, where, "--gtfs-url", "https://e.org"});
    EXPECT_EQ(r.status, 0) << output.long_form << r.err;
    EXPECT_NE(r.out.find(std::string(diag::text_of(*output.done)) + "\n"), std::string::npos) << output.long_form;
    EXPECT_TRUE(file_exists(where)) << output.long_form;
    all.push_back(output.long_form);
    all.push_back(dir.file(std::string("skipped-") + (output.long_form + 2)));
    skipped += std::string("esportazione ") + output.name + " non eseguita: il DB non è completo\n";
  }
  const RunResult r = run_vetrix(all);
  EXPECT_EQ(r.status, 1);
  // Equality covers the whole of standard error, so it also fails if an export is skipped twice,
  // is out of order or adds a message of its own.
  EXPECT_EQ(r.err, skipped);
}

TEST(RunDriver, MissingInputDoesNotCreateTheDatabase) {
  TempDir dir;
  const std::string db = dir.file("out.sqlite"), xml = dir.file("missing.xml");
  RunResult r = run_vetrix({"-d", db, "-x", xml});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + xml + "': il file non esiste\n");
  EXPECT_EQ(r.out, "");
  // The input has to be checked before the database is opened. In the other order a mistyped
  // document path would leave a new database behind, and the corrected command would then be
  // refused because the file exists.
  EXPECT_FALSE(file_exists(db));
}

TEST(RunDriver, DirectoryAsInputIsUnopenable) {
  TempDir dir;
  const std::string db = dir.file("out.sqlite");
  RunResult r = run_vetrix({"-d", db, "-x", dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir.path() + "': è una cartella\n");
  EXPECT_FALSE(file_exists(db));
}

// A document that cannot be read as one says why: still packed as an
// archive (refused before anything is made), or read as UTF-8 while it is in
// another encoding it does not declare (a hint after the parser's message).
TEST(RunDriver, ADocumentThatIsNoneSaysWhy) {
  TempDir dir;
  // The explicit lengths, 8 here and 4 for the gzip header, keep the zero bytes. Built from the
  // literal alone, the string would end at its first zero and the header would be cut short.
  write_file(dir.file("plan.zip"), std::string("PK\x03\x04\x14\0\0\0", 8) + "rest of an archive");
  write_file(dir.file("plan.xml.gz"), std::string("\x1f\x8b\x08\0", 4) + "rest of a gzip stream");
  for (const auto& [name, kind] : {std::pair<const char*, const char*>{"plan.zip", "ZIP"}, {"plan.xml.gz", "gzip"}}) {
    RunResult r = run_vetrix({"-x", dir.file(name), "-d", dir.file("out.sqlite")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "impossibile aprire '" + dir.file(name) + "': è un archivio " + kind + ": estrai il documento\n");
    EXPECT_FALSE(file_exists(dir.file("out.sqlite")));
  }
  // "Libertà" in windows-1252 under a declaration of UTF-8.
  write_file(dir.file("cp1252.xml"), doc("<Fermate><Fmt code=\"A\" name=\"Libert\xe0\" ubic=\"\" x=\"1\" y=\"2\"/></Fermate>"));
  // The byte 0xE0 opens a three-byte sequence in UTF-8, but the next byte is the closing quote,
  // which cannot continue it. The file does open as a document, so this is a failed load with
  // status 1, not the 255 given to the archives.
  RunResult r = run_vetrix({"-x", dir.file("cp1252.xml"), "-d", dir.file("enc.sqlite")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("riga 3: il byte 0xE0 non è UTF-8: se il documento è in un'altra codifica, dichiarala "
                       "(<?xml version=\"1.0\" encoding=\"windows-1252\"?>)\n"),
            std::string::npos)
      << r.err;
}

TEST(RunDriver, UnopenableDatabaseIsReported) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  const std::string db = dir.file("no/such/dir/out.sqlite");
  RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", db});
  EXPECT_EQ(r.status, 255);
  // The message names the folder that should hold the file, no/such/dir, and not the first missing
  // one above it.
  EXPECT_EQ(r.err, "impossibile aprire '" + db + "': la cartella '" + dir.file("no/such/dir") + "' non esiste\n");
  EXPECT_EQ(r.out, "");
}

// What a run prints while it prepares the database, before the document is loaded. A successful
// run must begin with these lines in this order, and a run whose load fails must print exactly
// these and nothing more.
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
  // Long forms in any case; a repeated option keeps its last value.
  RunResult r = run_vetrix({"--DB-Path", dir.file("first.sqlite"), "-d", dir.file("out.sqlite"), "--Xml-Path",
                            dir.file("doc.xml")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, kSetupLines.size()), kSetupLines);
  EXPECT_NE(r.out.find("\talimentazione tavola TPL_COMUNICAZIONE ...\n"), std::string::npos);
  const std::string closing = "\nGenerazione DB SpatiaLite terminata\n\n";
  // Guards the subtraction below. With output shorter than the closing text the unsigned
  // difference would wrap to a huge position and substr would throw, hiding the real failure.
  ASSERT_GE(r.out.size(), closing.size());
  EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing);
  // The first database path was replaced by the later -d. Its absence shows that the earlier value
  // was dropped before anything was opened.
  EXPECT_FALSE(file_exists(dir.file("first.sqlite")));
  EXPECT_TRUE(file_exists(dir.file("out.sqlite")));
  // A level-1 document asks for no route rebuild.
  EXPECT_EQ(r.out.find("ricostruzione"), std::string::npos);
  // The database says it is complete.
  EXPECT_EQ(Db(dir.file("out.sqlite")).integer("PRAGMA user_version"), 1);
}

// A conversion into a database that is already there is refused before any
// work, naming the way on: --overwrite, or the exports without -x. Nothing is
// written (no export, no report), the database keeps its bytes, and no line
// about an incomplete database follows.
TEST(RunDriver, AnExistingDatabaseIsRefusedBeforeAnyWork) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  write_file(dir.file("broken.xml"), "<OrxXml><Fermate></OrxXml>");
  const std::string complete = dir.file("complete.sqlite"), failed = dir.file("failed.sqlite"),
                    seeded = dir.file("seeded.sqlite");
  ASSERT_EQ(run_vetrix({"-d", complete, "-x", dir.file("doc.xml")}).status, 0);
  ASSERT_EQ(run_vetrix({"-d", failed, "-x", dir.file("broken.xml")}).status, 1);
  {
    // A run killed while the reference systems were stored.
    Db left(seeded);
    // This creates the spatial metadata tables but no reference systems, so the file is a real
    // database, already holds tables and lacks the completion mark. The enclosing block ends the
    // connection's life before the program opens the same file.
    left.exec("SELECT InitSpatialMetaData(1, 'NONE')");
  }
  const std::string incomplete_line = "' è incompleto (lasciato da un'esecuzione fallita o interrotta): rilancia con --overwrite\n";
  const struct {
    std::string db, err;
  } cases[] = {
      {complete, "il DB '" + complete + "' esiste già: aggiungi --overwrite per convertire di nuovo, oppure togli -x "
                 "per esportarlo (vetrix -d '" + complete + "' -g PATH --gtfs-url URL, -n PATH, -t DIR, --qgis-project FILE)\n"},
      {failed, "il DB '" + failed + incomplete_line},
      {seeded, "il DB '" + seeded + incomplete_line},
  };
  for (const auto& c : cases) {
    const std::string before = read_file(c.db);
    // An export and a report are requested as well, so that their absence afterwards proves
    // something: the refusal comes before any output is started, even one that does not depend on
    // the conversion.
    RunResult r = run_vetrix({"-x", dir.file("doc.xml"), "-d", c.db, "-n", dir.file("n.zip"), "-r", dir.file("r.csv")});
    EXPECT_EQ(r.status, 255) << c.db;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(c.db), before) << c.db;
    EXPECT_FALSE(file_exists(dir.file("n.zip")));
    EXPECT_FALSE(file_exists(dir.file("r.csv")));
    // --overwrite starts again.
    RunResult again = run_vetrix({"-x", dir.file("doc.xml"), "-d", c.db, "--overwrite"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(Db(c.db).integer("PRAGMA user_version"), 1);
  }
  // An empty file is a new database; a file that is no database is refused as before.
  write_file(dir.file("empty.sqlite"), "");
  // SQLite takes a file of zero bytes as an empty database, so nothing would be lost by converting
  // into it and the run goes ahead without --overwrite.
  EXPECT_EQ(run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("empty.sqlite")}).status, 0);
  write_file(dir.file("notes.txt"), "not a database");
  RunResult notes = run_vetrix({"-x", dir.file("doc.xml"), "-d", dir.file("notes.txt")});
  // SQLite opens such a file without complaint and fails only when the first statement reads its
  // header. The failure therefore counts as a stage that did not complete, status 1, and not as a
  // file that cannot be opened.
  EXPECT_EQ(notes.status, 1);
  EXPECT_EQ(notes.err, "SQL error: file is not a database\n");
  EXPECT_EQ(read_file(dir.file("notes.txt")), "not a database");
}

// Without -x, a complete database and exports: the database is only read
// (its bytes stay), and each output is the one a converting run writes, byte
// for byte. A database that is incomplete, missing or not this program's is
// refused before anything is written.
TEST(RunDriver, ExportsOfACompleteDatabaseWithoutADocument) {
  TempDir dir;
  const std::string db = dir.file("v.sqlite");
  const std::string url = "https://example.org";
  // The converting run sets the reference: it writes all four exports next to the database. The
  // later run has to reproduce them from the database alone, so nothing an export needs may live
  // only in the document or in the memory of the converting run.
  ASSERT_EQ(run_vetrix({"-x", source_path("examples/valdora-level2.xml"), "-d", db, "-t", dir.file("t1"), "-g",
                        dir.file("g1"), "--gtfs-url", url, "-n", dir.file("n1.xml"), "--qgis-project",
                        dir.file("p1.qgs")})
                .status,
            0);
  const std::string bytes = read_file(db);
  RunResult r = run_vetrix({"-d", db, "-t", dir.file("t2"), "-g", dir.file("g2"), "--gtfs-url", url, "-n",
                            dir.file("n2.xml"), "--qgis-project", dir.file("p2.qgs")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("Generazione DB"), std::string::npos);
  for (const char* closing : {"Generazione files OrxTxt terminata\n", "Generazione files GTFS terminata\n",
                              "Generazione file NeTEx terminata\n", "Generazione progetto QGIS terminata\n"})
    EXPECT_NE(r.out.find(closing), std::string::npos) << closing;
  // Compared inside EXPECT_TRUE so that a difference does not print two whole binary files, as
  // EXPECT_EQ would.
  EXPECT_TRUE(read_file(db) == bytes);
  EXPECT_FALSE(file_exists(db + "-journal"));
  EXPECT_EQ(read_file(dir.file("n2.xml")), read_file(dir.file("n1.xml")));
  EXPECT_EQ(read_file(dir.file("p2.qgs")), read_file(dir.file("p1.qgs")));
  for (const auto& [one, two] : {std::pair<std::string, std::string>{"t1", "t2"}, {"g1", "g2"}}) {
    const std::vector<std::string> names = directory_listing(dir.file(one));
    ASSERT_FALSE(names.empty());
    // The name lists are compared first, so a file that only the second run wrote is caught too;
    // the loop below goes through the names of the first run only.
    EXPECT_EQ(directory_listing(dir.file(two)), names);
    for (const std::string& name : names) {
      std::string a = read_file(dir.file(one + "/" + name)), b = read_file(dir.file(two + "/" + name));
      // A dBase header carries the day it was written (bytes 1-3).
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dbf") == 0 && a.size() > 4 && b.size() > 4) {
        // Both copies get the same three zero bytes, so two runs on either side of midnight still
        // compare equal while every other byte of the table counts. The size test above keeps the
        // replaced range inside the file.
        a.replace(1, 3, 3, '\0');
        b.replace(1, 3, 3, '\0');
      }
      EXPECT_TRUE(a == b) << one << "/" << name;
    }
  }

  write_file(dir.file("broken.xml"), "<OrxXml><Fermate></OrxXml>");
  ASSERT_EQ(run_vetrix({"-x", dir.file("broken.xml"), "-d", dir.file("failed.sqlite")}).status, 1);
  write_file(dir.file("notes.txt"), "not a database");
  const struct {
    std::string db, err;
  } refused[] = {
      {dir.file("failed.sqlite"), "il DB '" + dir.file("failed.sqlite") +
                                      "' è incompleto (lasciato da un'esecuzione fallita o interrotta): rilancia con "
                                      "--overwrite\n"},
      {dir.file("missing.sqlite"), "impossibile aprire '" + dir.file("missing.sqlite") + "': il file non esiste\n"},
      {dir.file("notes.txt"), "impossibile aprire '" + dir.file("notes.txt") + "': non è un DB di vetrix\n"},
  };
  for (const auto& c : refused) {
    RunResult no = run_vetrix({"-d", c.db, "-n", dir.file("n3.xml")});
    EXPECT_EQ(no.status, 255) << c.db;
    EXPECT_EQ(no.err, c.err);
    EXPECT_EQ(no.out, "");
    EXPECT_FALSE(file_exists(dir.file("n3.xml")));
  }
  // Opening a missing path with SQLite's default flags would create it, so the absence shows that
  // the check did not leave an empty database behind.
  EXPECT_FALSE(file_exists(dir.file("missing.sqlite")));
}

// Every output's folder is checked before the conversion: a missing one,
// or a file where the folder should be, ends the run before the database
// is created.
TEST(RunDriver, AnOutputWithoutAPlaceIsRefusedBeforeTheDatabaseIsMade) {
  TempDir dir;
  write_file(dir.file("doc.xml"), doc(""));
  write_file(dir.file("file"), "");
  const std::string db = dir.file("out.sqlite"), missing = dir.file("nodir"), file = dir.file("file");
  // The folder that must exist is the one holding the output. For -t with nodir/sub/orx the
  // message names nodir/sub, so the output directory itself may be new but its parent may not. The
  // last case has a plain file as the parent, which gets a different message.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-n", missing + "/x.xml"}, "impossibile scrivere '" + missing + "/x.xml': la cartella '" + missing + "' non esiste\n"},
      {{"-t", missing + "/sub/orx"},
       "impossibile scrivere '" + missing + "/sub/orx': la cartella '" + missing + "/sub' non esiste\n"},
      {{"--qgis-project", missing + "/p.qgz"},
       "impossibile scrivere '" + missing + "/p.qgz': la cartella '" + missing + "' non esiste\n"},
      {{"-g", missing + "/g.zip", "--gtfs-url", "https://example.org"},
       "impossibile scrivere '" + missing + "/g.zip': la cartella '" + missing + "' non esiste\n"},
      {{"-r", file + "/r.csv"}, "impossibile scrivere '" + file + "/r.csv': '" + file + "' non è una cartella\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-x", dir.file("doc.xml"), "-d", db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_vetrix(args);
    EXPECT_EQ(r.status, 255) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(db));
  }
  // Checks the whole folder and not just the database, so that no journal, temporary file or
  // partial output can remain unnoticed after the refusals.
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"doc.xml", "file"}));
}

// --version prints the one version number, which the man page and the
// README give too.
TEST(RunDriver, VersionIsTheOneTheDocumentsGive) {
  RunResult r = run_vetrix({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("vetrix ") + VETRIX_VERSION + "\n");
  EXPECT_EQ(r.err, "");
  const std::string man = read_file(source_path("vetrix.1"));
  // The quotes around the text, like the backticks for the README, mark where the number ends. A
  // bare search for 1.2 would also be satisfied by 1.20.
  EXPECT_NE(man.find(std::string("\"vetrix ") + VETRIX_VERSION + "\""), std::string::npos);
  const std::string readme = read_file(source_path("README.md"));
  EXPECT_NE(readme.find(std::string("`vetrix ") + VETRIX_VERSION + "`"), std::string::npos);
}

TEST(RunDriver, FailedLoadSkipsTheLaterStagesAndExitsOne) {
  TempDir dir;
  write_file(dir.file("doc.xml"), "<OrxXml><Fermate></OrxXml>");
  RunResult r = run_vetrix({"-d", dir.file("out.sqlite"), "-x", dir.file("doc.xml"), "-t", dir.file("txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mismatched tag at line 1\nesportazione OrxTxt non eseguita: il DB non è completo\n");
  // Exact equality: once the load has failed, no later stage may announce itself and no closing
  // line may appear.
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
  // SQLite looks for a journal under the database's name plus -journal. One that outlived its
  // database would be taken as belonging to the new file, so --overwrite has to remove both.
  write_file(db + "-journal", "");  // as a killed run can leave it
  RunResult r = run_vetrix({"-d", db, "-x", dir.file("doc.xml"), "--OVERWRITE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
  EXPECT_FALSE(file_exists(db + "-journal"));
  Db check(db);
  // A single row shows that the second run started from nothing; had it loaded into the old
  // tables, the first run's row would still count.
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_comunicazione"), 1);
  EXPECT_EQ(check.integer("PRAGMA user_version"), 1);

  // A file that is no database is never removed.
  write_file(dir.file("notes.txt"), "not a database");
  r = run_vetrix({"-d", dir.file("notes.txt"), "-x", dir.file("doc.xml"), "--overwrite"});
  // Here the file is inspected before anything is deleted, so the status is 255 and the message
  // differs from the one a run without --overwrite gives for the same file.
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + dir.file("notes.txt") + "': non è un database\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("notes.txt")), "not a database");
}

}  // namespace
}  // namespace vetrix::test
