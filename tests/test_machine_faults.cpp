// Faults of the machine around a run: unreadable or unwritable places, a
// database that is a directory or locked by another process, a full disk.
// Each ends with a message and the documented exit status (1 when a stage
// did not complete), and never leaves a section half committed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/support.hpp"
#include "support/write_faults.hpp"

namespace vetrix::test {
namespace {

const RunEnv kUnprivileged{RunEnv::User::unprivileged};

// A temporary directory that an unprivileged user may enter, with the example document.
struct Workspace {
  Workspace() {
    ::chmod(dir.path().c_str(), 0755);
    write_file(xml, read_file(source_path("examples/valdora-level1.xml")));
  }
  TempDir dir;
  const std::string xml = dir.file("doc.xml");
};

TEST(MachineFaults, UnprivilegedRunsWhereverTheBuildLies) {
  // The build tree under a directory only its owner may enter, as in a
  // clone under /root: the unprivileged run still starts and converts.
  Workspace w;
  TempDir private_dir;
  ::chmod(private_dir.path().c_str(), 0700);
  const std::string binary = private_dir.file("vetrix");
  write_file(binary, read_file(VETRIX_BIN));
  ::chmod(binary.c_str(), 0755);
  const std::string out = w.dir.file("out");
  ::mkdir(out.c_str(), 0777);
  ::chmod(out.c_str(), 0777);
  RunResult r = run_vetrix_at(binary, {"-x", w.xml, "-d", out + "/db.sqlite"}, kUnprivileged);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos) << r.out;
}

// Adds `count` trips of the example's first standard trip, without periods,
// to the document: each adds 12 records of QV_DTORA.TXT.
void add_trips(const std::string& xml_path, int count) {
  std::string xml = read_file(xml_path);
  const std::size_t at = xml.find("</Corsa>\n") + 9;
  std::string trips;
  for (int i = 0; i < count; ++i)
    trips += "<Corsa id=\"" + std::to_string(900000 + i) + "\" v=\"A\" code=\"X" + std::to_string(i) +
             "\" idStd=\"1011\" parte=\"05:00\" enteCode=\"57\" enteName=\"Comune di Valdora\"/>\n";
  write_file(xml_path, xml.insert(at, trips));
}

// Runs the binary until it prints `line` on standard output, then kills it.
void kill_at_line(const std::vector<std::string>& args, const std::string& line) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::vector<char*> argv{const_cast<char*>(VETRIX_BIN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VETRIX_BIN, argv.data());
    _exit(127);
  }
  ::close(out[1]);
  std::FILE* lines = ::fdopen(out[0], "r");
  char buf[512];
  bool seen = false;
  while (!seen && std::fgets(buf, sizeof buf, lines)) seen = line == buf;
  ::kill(pid, SIGKILL);
  std::fclose(lines);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen) << "the run ended before printing " << line;
}

TEST(MachineFaults, UnreadableInput) {
  Workspace w;
  ::chmod(w.xml.c_str(), 0);
  RunResult r = run_vetrix({"-x", w.xml, "-d", w.dir.file("out.sqlite")}, kUnprivileged);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + w.xml + "': permesso negato\n");
  EXPECT_FALSE(file_exists(w.dir.file("out.sqlite")));
}

TEST(MachineFaults, DatabaseInAReadOnlyDirectory) {
  Workspace w;
  const std::string ro = w.dir.file("ro");
  ::mkdir(ro.c_str(), 0555);
  RunResult r = run_vetrix({"-x", w.xml, "-d", ro + "/out.sqlite"}, kUnprivileged);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + ro + "/out.sqlite': permesso negato nella cartella '" + ro + "'\n");
  EXPECT_EQ(r.out, "");
}

TEST(MachineFaults, DatabaseThatIsADirectory) {
  Workspace w;
  const std::string db = w.dir.file("db.sqlite");
  ::mkdir(db.c_str(), 0755);
  RunResult r = run_vetrix({"-x", w.xml, "-d", db});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + db + "': è una cartella\n");
}

TEST(MachineFaults, DatabaseLockedByAnotherProcess) {
  Workspace w;
  const std::string db = w.dir.file("db.sqlite");
  Db other(db);
  other.exec("CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)");
  // The program's main in a copy of this process, whose waits for the lock
  // end at once (the VFS does not sleep), rather than after their seconds.
  RunResult r = run_main_in_child({"vetrix", "-x", w.xml, "-d", db}, [] { WriteFaults::install(0); });
  EXPECT_EQ(r.status, 1);
  // SpatiaLite reports the metadata failure itself; the seed then cannot write.
  const std::string last = "SQL error: database is locked\nil DB '" + db +
                           "' è in uso da un altro programma (di solito QGIS): chiudilo e rilancia\n";
  ASSERT_GE(r.err.size(), last.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  EXPECT_EQ(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
  other.exec("ROLLBACK");
  EXPECT_EQ(other.integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'tpl\\_%' ESCAPE '\\'"), 0);
}

TEST(MachineFaults, DiskFullWhileBuildingTheDatabase) {
  Workspace w;
  const std::string db = w.dir.file("db.sqlite");
  // Room for the metadata, not for the reference systems.
  RunResult r = run_vetrix({"-x", w.xml, "-d", db}, RunEnv{RunEnv::User::same, 512 * 1024});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "SQL error: disk I/O error\n");
  EXPECT_EQ(r.out.find("Generazione DB SpatiaLite terminata"), std::string::npos);
  // What is on disk is consistent (the journal left behind rolls the open
  // transaction back): the seed is there whole or not at all.
  Db check(db);
  EXPECT_EQ(check.text("PRAGMA integrity_check"), "ok");
  long long systems = check.integer("SELECT count(*) FROM spatial_ref_sys");
  EXPECT_TRUE(systems == 0 || systems == 3718) << systems;
  EXPECT_EQ(check.integer("SELECT count(*) FROM sqlite_master WHERE name = 'tpl_fermate'"), 0);
}

TEST(MachineFaults, UnwritableExportDirectory) {
  Workspace w;
  const std::string txt = w.dir.file("txt"), writable = w.dir.file("db");
  ::mkdir(txt.c_str(), 0555);
  ::mkdir(writable.c_str(), 0777);
  ::chmod(writable.c_str(), 0777);
  // Found before the conversion: nothing is converted, no database is left.
  RunResult r = run_vetrix({"-x", w.xml, "-d", writable + "/out.sqlite", "-t", txt}, kUnprivileged);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile scrivere '" + txt + "': permesso negato nella cartella '" + w.dir.path() + "'\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(file_exists(writable + "/out.sqlite"));
}

// The disk fills up while QV_DTORA.TXT is written: the export stops there
// with the file's name, the directory of an earlier export stays as it was,
// and no temporary file is left.
TEST(MachineFaults, DiskFullWhileExporting) {
  Workspace w;
  // QV_DTORA.TXT (about 6.3 MB) outgrows the database (about 4.9 MB).
  add_trips(w.xml, 4000);
  const std::string txt = w.dir.file("txt");
  ::mkdir(txt.c_str(), 0755);
  write_file(txt + "/QV_DTORA.TXT", "earlier export\r\n");
  RunResult r =
      run_vetrix({"-x", w.xml, "-d", w.dir.file("out.sqlite"), "-t", txt}, RunEnv{RunEnv::User::same, 5500000});
  EXPECT_EQ(r.status, 1);
  // The added trips have no period: the checks find each one without a service day.
  EXPECT_EQ(r.err, "impossibile scrivere '" + txt + "/QV_DTORA.TXT'\n"
                   "riepilogo: 0 righe rifiutate, 0 non caricate, 0 valori sostituiti, 4000 avvisi; "
                   "per i dettagli usa -r FILE\n");
  EXPECT_EQ(r.out.find("Generazione files OrxTxt terminata"), std::string::npos);
  EXPECT_EQ(read_file(txt + "/QV_DTORA.TXT"), "earlier export\r\n");
  EXPECT_FALSE(file_exists(txt + "/QV_NODI.shp"));  // the export stopped at the failure
  // The earlier QV_DTORA.TXT alone; no temporary file left.
  EXPECT_EQ(directory_listing(txt), std::vector<std::string>{"QV_DTORA.TXT"});
  EXPECT_EQ(directory_listing(w.dir.path()), (std::vector<std::string>{"doc.xml", "out.sqlite", "txt"}));
  Db check(w.dir.file("out.sqlite"));
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_corse"), 4050);  // the database is complete
}

// A run killed during the export, at several points, leaves under the
// final names only files whole and equal to a complete export's (at most a
// hidden temporary file besides them).
TEST(MachineFaults, KilledDuringTheExportLeavesNoPartialFile) {
  Workspace w;
  add_trips(w.xml, 4000);
  const std::string whole = w.dir.file("whole");
  ASSERT_EQ(run_vetrix({"-x", w.xml, "-d", w.dir.file("whole.sqlite"), "-t", whole}).status, 0);
  int i = 0;
  for (const char* line : {"\tgenerazione QV_HDORA.TXT\n", "\tgenerazione QV_DTORA.TXT\n",
                           "\tgenerazione QV_NODI.SHP\n", "\tgenerazione QV_ITIN.SHP\n"}) {
    const std::string txt = w.dir.file("txt" + std::to_string(++i));
    kill_at_line({"-x", w.xml, "-d", w.dir.file("db" + std::to_string(i) + ".sqlite"), "-t", txt}, line);
    for (const std::string& name : directory_listing(txt)) {
      if (name[0] == '.') continue;  // a temporary file
      EXPECT_EQ(read_file(txt + "/" + name), read_file(whole + "/" + name)) << line << name;
    }
  }
}

}  // namespace
}  // namespace vetrix::test
