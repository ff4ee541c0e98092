// Faults of the machine around a run: unreadable or unwritable places, a
// database that is a directory or locked by another process, a full disk.
// Each ends with a message and the documented exit status (1 when a stage
// did not complete), and never leaves a section half committed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace vetrix::test {
namespace {

const RunEnv kUnprivileged{true, 0};

// A temporary directory that an unprivileged user may enter, with the example document.
struct Workspace {
  Workspace() {
    ::chmod(dir.path().c_str(), 0755);
    write_file(xml, read_file(source_path("examples/valdora-level1.xml")));
  }
  TempDir dir;
  const std::string xml = dir.file("doc.xml");
};

TEST(MachineFaults, UnreadableInput) {
  Workspace w;
  ::chmod(w.xml.c_str(), 0);
  RunResult r = run_vetrix({"-x", w.xml, "-d", w.dir.file("out.sqlite")}, kUnprivileged);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + w.xml + "'\n");
  EXPECT_FALSE(file_exists(w.dir.file("out.sqlite")));
}

TEST(MachineFaults, DatabaseInAReadOnlyDirectory) {
  Workspace w;
  const std::string ro = w.dir.file("ro");
  ::mkdir(ro.c_str(), 0555);
  RunResult r = run_vetrix({"-x", w.xml, "-d", ro + "/out.sqlite"}, kUnprivileged);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + ro + "/out.sqlite': unable to open database file\n");
  EXPECT_EQ(r.out, "");
}

TEST(MachineFaults, DatabaseThatIsADirectory) {
  Workspace w;
  const std::string db = w.dir.file("db.sqlite");
  ::mkdir(db.c_str(), 0755);
  RunResult r = run_vetrix({"-x", w.xml, "-d", db});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "impossibile aprire '" + db + "': unable to open database file\n");
}

TEST(MachineFaults, DatabaseLockedByAnotherProcess) {
  Workspace w;
  const std::string db = w.dir.file("db.sqlite");
  Db other(db);
  other.exec("CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)");
  RunResult r = run_vetrix({"-x", w.xml, "-d", db});
  EXPECT_EQ(r.status, 1);
  // SpatiaLite reports the metadata failure itself; the seed then cannot write.
  const std::string last = "SQL error: database is locked\n";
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
  RunResult r = run_vetrix({"-x", w.xml, "-d", db}, RunEnv{false, 512 * 1024});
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
  RunResult r = run_vetrix({"-x", w.xml, "-d", writable + "/out.sqlite", "-t", txt}, kUnprivileged);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "impossibile aprire '" + txt + "/QV_PROTO.TXT'\n");
  EXPECT_NE(r.out.find("Generazione DB SpatiaLite terminata\n\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Generazione files OrxTxt terminata"), std::string::npos);
}

TEST(MachineFaults, DiskFullWhileExporting) {
  Workspace w;
  const std::string txt = w.dir.file("txt");
  ::mkdir(txt.c_str(), 0755);
  // Every write to /dev/full fails as on a full disk.
  ASSERT_EQ(::symlink("/dev/full", (txt + "/QV_DTORA.TXT").c_str()), 0);
  RunResult r = run_vetrix({"-x", w.xml, "-d", w.dir.file("out.sqlite"), "-t", txt});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "impossibile scrivere '" + txt + "/QV_DTORA.TXT'\n");
  EXPECT_EQ(r.out.find("Generazione files OrxTxt terminata"), std::string::npos);
  EXPECT_FALSE(file_exists(txt + "/QV_NODI.shp"));  // the export stopped at the failure
  Db check(w.dir.file("out.sqlite"));
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_corse"), 50);  // the database is complete
}

}  // namespace
}  // namespace vetrix::test
