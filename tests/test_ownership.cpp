// A run touches only what it owns: no path of it may name the document, the
// database or another output; an output replaces only a file of its own
// kind; a directory or an archive is replaced as a whole at every kill
// point; a database in use is never removed; an incomplete database gets no
// export; and every failure is told, also on standard output and in the
// report. Kill points and I/O errors are injected with strace.
//
// VETRIX_UNDER_TEST=/path/to/vetrix runs these checks against another build
// of the converter (an older one, to see which of them it fails).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/progress.hpp"
#include "support/support.hpp"

namespace vetrix::test {
namespace {

const std::string kUrl = "https://www.example.org/orari";

std::string binary() {
  const char* other = std::getenv("VETRIX_UNDER_TEST");
  return other && *other ? other : VETRIX_BIN;
}

RunResult run(const std::vector<std::string>& args, const RunEnv& env = {}) {
  return run_vetrix_at(binary(), args, env);
}

// Environment variables set for the runs of one scope. In a sanitizer
// build the leak check cannot work under a tracer, and the runtime must
// accept a preloaded library ahead of it.
struct RunEnvironment {
  explicit RunEnvironment(std::vector<std::pair<std::string, std::string>> vars) : vars_(std::move(vars)) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    vars_.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0:verify_asan_link_order=0");
    for (const auto& [name, value] : vars_) {
      const char* was = std::getenv(name.c_str());
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~RunEnvironment() {
    for (const auto& [name, was] : saved_) {
      if (was)
        ::setenv(name.c_str(), was->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::string>> vars_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The run under strace (with `options` before the binary).
RunResult run_traced(std::vector<std::string> options, const std::vector<std::string>& args) {
  const RunEnvironment env({});
  options.push_back(binary());
  options.insert(options.end(), args.begin(), args.end());
  return run_vetrix_at("/usr/bin/strace", options, {});
}

// The run under strace, with `inject` (an strace -e inject= value) applied.
RunResult run_injected(const std::string& inject, const std::vector<std::string>& args) {
  return run_traced({"-f", "-o", "/dev/null", "-e", "inject=" + inject}, args);
}

// The run with a fault at one call ("CALL:kill|eio:N", see fault_inject.c):
// the same kill points as strace's injection, at the binary's own speed.
RunResult run_faulted(const std::string& fault, const std::vector<std::string>& args) {
  const RunEnvironment env({{"LD_PRELOAD", VETRIX_FAULT_INJECT}, {"VETRIX_FAULT", fault}});
  return run(args);
}

std::string example() { return source_path("examples/valdora-level2.xml"); }

// The example with `extra` more stops and its first stop renamed: another
// plan of the same network.
std::string bigger_plan(const TempDir& dir, int extra) {
  std::string xml = read_file(example());
  xml.replace(xml.find("name=\"Stazione FS\""), 18, "name=\"Stazione Centrale\"");
  std::string stops;
  for (int i = 0; i < extra; ++i)
    stops += "<Fmt code=\"X" + std::to_string(i) + "\" name=\"Extra " + std::to_string(i) +
             "\" ubic=\"\" x=\"" + std::to_string(1521000 + i) + ".0\" y=\"5036000.0\"/>\n";
  xml.insert(xml.find("<Fermate>") + 9, "\n" + stops);
  const std::string path = dir.file("bigger.xml");
  write_file(path, xml);
  return path;
}

// The visible entries of a directory with their bytes; hidden ones apart.
struct Listing {
  std::map<std::string, std::string> files;
  std::vector<std::string> hidden;
  bool operator==(const Listing& o) const { return files == o.files; }
};

Listing listing(const std::string& dir) {
  Listing l;
  for (const std::string& name : directory_listing(dir)) {
    if (name[0] == '.') {
      l.hidden.push_back(name);
      continue;
    }
    std::string& bytes = l.files[name] = read_file(dir + "/" + name);
    // A dBase header carries the day it was written (bytes 1-3): two runs
    // either side of midnight write the same set with different days.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dbf") == 0 && bytes.size() >= 4)
      bytes.replace(1, 3, 3, '\0');
  }
  return l;
}

std::string names(const Listing& l) {
  std::string s;
  for (const auto& [name, bytes] : l.files) s += name + "(" + std::to_string(bytes.size()) + ") ";
  return s;
}

// ---------------------------------------------------------------------------
// Paths that overlap, and paths that are no file.

struct OverlapCase {
  const char* what;
  // Arguments; "@" stands for the test directory.
  std::vector<std::string> args;
  const char* kept;      // a file that must keep its bytes ("" none)
  const char* message;   // what standard error must hold
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.what; }

class Overlaps : public testing::TestWithParam<OverlapCase> {};

std::string at(const TempDir& dir, const std::string& arg) {
  return arg.rfind("@", 0) == 0 ? dir.path() + arg.substr(1) : arg;
}

TEST_P(Overlaps, AreRefusedBeforeAnythingIsTouched) {
  const OverlapCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("doc.xml"), read_file(example()));
  write_file(dir.file("doc.zip"), read_file(example()));
  ASSERT_EQ(run({"-x", dir.file("doc.xml"), "-d", dir.file("v.sqlite")}).status, 0);
  ::mkdir(dir.file("t").c_str(), 0755);
  ::symlink(dir.file("doc.xml").c_str(), dir.file("link.xml").c_str());
  write_file(dir.file("notes.txt"), "not a report\n");
  write_file(dir.file("notes.zip"), "not an archive\n");
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(at(dir, a));
  const std::string kept = *c.kept ? dir.file(c.kept) : "";
  const std::string before = *c.kept ? read_file(kept) : "";
  const Listing was = listing(dir.path());
  RunResult r = run(args);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  if (*c.kept) {
    EXPECT_EQ(read_file(kept), before);
  }
  // Nothing created, truncated or removed, not even a hidden file.
  const Listing now = listing(dir.path());
  EXPECT_EQ(names(now), names(was));
  EXPECT_TRUE(now == was);
  EXPECT_EQ(now.hidden, was.hidden);
  EXPECT_EQ(listing(dir.file("t")).files.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overlaps,
    testing::Values(
        OverlapCase{"report on the document", {"-x", "@/doc.xml", "-d", "@/o.sqlite", "-r", "@/doc.xml"}, "doc.xml",
                    "--report-path e --xml-path indicano lo stesso file"},
        OverlapCase{"report on the database", {"-x", "@/doc.xml", "-d", "@/v.sqlite", "-r", "@/v.sqlite"}, "v.sqlite",
                    "--report-path e --db-path indicano lo stesso file"},
        OverlapCase{"report on the database with --overwrite",
                    {"-x", "@/doc.xml", "-d", "@/v.sqlite", "-r", "@/v.sqlite", "--overwrite"}, "v.sqlite",
                    "--report-path e --db-path"},
        OverlapCase{"report on the database's journal",
                    {"-x", "@/doc.xml", "-d", "@/v.sqlite", "-r", "@/v.sqlite-journal", "--overwrite"}, "v.sqlite",
                    "--report-path e --db-path"},
        OverlapCase{"database on an OrxTxt file", {"-x", "@/doc.xml", "-d", "@/t/QV_PROTO.TXT", "-t", "@/t"}, "",
                    "--dir-txt-path e --db-path"},
        OverlapCase{"database on a GTFS file",
                    {"-x", "@/doc.xml", "-d", "@/t/stops.txt", "-g", "@/t", "--gtfs-url", kUrl}, "",
                    "--dir-gtfs-path e --db-path"},
        OverlapCase{"report on an OrxTxt file",
                    {"-x", "@/doc.xml", "-d", "@/o.sqlite", "-r", "@/t/QV_PROTO.TXT", "-t", "@/t/"}, "",
                    "--dir-txt-path e --report-path"},
        OverlapCase{"archive on the document", {"-x", "@/doc.zip", "-d", "@/o.sqlite", "-g", "@/doc.zip", "--gtfs-url", kUrl},
                    "doc.zip", "--dir-gtfs-path e --xml-path"},
        OverlapCase{"database on the document", {"-x", "@/doc.xml", "-d", "@/doc.xml"}, "doc.xml",
                    "--db-path e --xml-path"},
        OverlapCase{"database on the document with --overwrite", {"-x", "@/doc.xml", "-d", "@/doc.xml", "--overwrite"},
                    "doc.xml", "--db-path e --xml-path"},
        OverlapCase{"report on the document through a link",
                    {"-x", "@/link.xml", "-d", "@/o.sqlite", "-r", "@/t/../doc.xml"}, "doc.xml",
                    "--report-path e --xml-path"},
        OverlapCase{"report on a file that is no report", {"-x", "@/doc.xml", "-d", "@/o.sqlite", "-r", "@/notes.txt"},
                    "notes.txt", "impossibile aprire '"},
        OverlapCase{"archive on a file that is no archive",
                    {"-x", "@/doc.xml", "-d", "@/o.sqlite", "-g", "@/notes.zip", "--gtfs-url", kUrl}, "notes.zip",
                    "non è un archivio ZIP"}),
    NameFromWhat());

// Empty paths and databases SQLite would keep in memory or take as a URI
// are argument errors; nothing is written anywhere (run unprivileged, so
// that an older build's writes into "/" fail instead of landing there).
TEST(Paths, EmptyAndSpecialPathsAreArgumentErrors) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string xml = dir.file("doc.xml"), db = dir.file("o.sqlite");
  write_file(xml, read_file(example()));
  ::chmod(xml.c_str(), 0644);
  const std::vector<std::vector<std::string>> cases{
      {"-x", xml, "-d", db, "-t", ""},
      {"-x", xml, "-d", db, "-g", "", "--gtfs-url", kUrl},
      {"-x", xml, "-d", db, "-r", ""},
      {"-x", xml, "-d", ""},
      {"-x", xml, "-d", ":memory:"},
      {"-x", xml, "-d", "file:" + db},
      {"-x", "", "-d", db},
  };
  for (const auto& args : cases) {
    RunResult r = run(args, RunEnv{true, 0});
    EXPECT_EQ(r.status, 255) << args[args.size() - 1] << ": " << r.err;
    EXPECT_NE(r.err.find("percorso non valido per --"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(db));
  }
}

// ---------------------------------------------------------------------------
// Sets replaced as a whole.

// Writes an OrxTxt directory and a GTFS directory of plan `first`, then
// converts plan `second` over them with a kill (or an I/O error) at each
// rename in turn: the directories hold the first plan's set or the second's,
// never a mix; nothing visible is left beside them, and the next whole run
// removes the hidden staging.
TEST(WholeSets, EveryKillPointLeavesTheOldSetOrTheNew) {
  TempDir dir;
  const std::string second = bigger_plan(dir, 168);
  const std::string db = dir.file("o.sqlite"), txt = dir.file("t"), gtfs = dir.file("g");
  const std::vector<std::string> exports{"-t", txt, "-g", gtfs, "--gtfs-url", kUrl};
  const auto convert = [&](const std::string& xml) {
    std::vector<std::string> args{"-x", xml, "-d", db, "--overwrite"};
    args.insert(args.end(), exports.begin(), exports.end());
    return args;
  };
  ASSERT_EQ(run(convert(second)).status, 0);
  const Listing new_txt = listing(txt), new_gtfs = listing(gtfs);
  ASSERT_EQ(run(convert(example())).status, 0);
  const Listing old_txt = listing(txt), old_gtfs = listing(gtfs);
  ASSERT_FALSE(new_txt == old_txt);
  ASSERT_FALSE(new_gtfs == old_gtfs);
  ASSERT_EQ(new_txt.files.count("QV_NODI.dbf"), 1u);

  // Kills at every rename and exchange; I/O errors at every exchange and at
  // a few renames inside the staging (they all fail the same way there).
  int kills = 0;
  for (const char* call : {"rename", "renameat2"}) {
    for (const char* fault : {"kill", "eio"}) {
      const bool sampled = std::string(call) == "rename" && std::string(fault) == "eio";
      for (int n = 1; n < 64; n += sampled ? 7 : 1) {
        SCOPED_TRACE(std::string(call) + " " + fault + " at " + std::to_string(n));
        // Each try starts from the first plan's sets.
        if (!(listing(txt) == old_txt && listing(gtfs) == old_gtfs)) {
          ASSERT_EQ(run(convert(example())).status, 0);
        }
        RunResult r = run_faulted(std::string(call) + ":" + fault + ":" + std::to_string(n), convert(second));
        const Listing t = listing(txt), g = listing(gtfs);
        EXPECT_TRUE(t == old_txt || t == new_txt) << names(t);
        EXPECT_TRUE(g == old_gtfs || g == new_gtfs) << names(g);
        for (const std::string& name : directory_listing(dir.path()))
          EXPECT_TRUE(name[0] == '.' || name == "o.sqlite" || name == "t" || name == "g" || name == "bigger.xml")
              << name;
        if (r.status == 0 && r.err.empty()) break;  // no call left to fail
        if (std::string(fault) == "kill") ++kills;
      }
    }
  }
  EXPECT_GT(kills, 2);
  // The next run clears what the killed ones left.
  ASSERT_EQ(run(convert(second)).status, 0);
  EXPECT_TRUE(listing(txt) == new_txt);
  for (const std::string& name : directory_listing(dir.path()))
    EXPECT_TRUE(name == "o.sqlite" || name == "t" || name == "g" || name == "bigger.xml") << name;
  EXPECT_EQ(listing(txt).hidden, std::vector<std::string>{});
  EXPECT_EQ(listing(gtfs).hidden, std::vector<std::string>{});
}

// Files of the user's beside the export's stay in the directory it replaces.
TEST(WholeSets, EntriesTheExportDoesNotWriteStay) {
  TempDir dir;
  const std::string txt = dir.file("t");
  ::mkdir(txt.c_str(), 0755);
  ::mkdir((txt + "/notes").c_str(), 0755);
  write_file(txt + "/notes/a.txt", "a");
  write_file(txt + "/README", "mine");
  RunResult r = run({"-x", example(), "-d", txt + "/o.sqlite", "-t", txt});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(txt + "/README"), "mine");
  EXPECT_EQ(read_file(txt + "/notes/a.txt"), "a");
  Db check(txt + "/o.sqlite");
  EXPECT_EQ(check.integer("PRAGMA user_version"), 1);
  EXPECT_EQ(listing(txt).files.size(), 2u + 7u + 10u + 1u);  // README, nine sets' files, the database
  // Through a symbolic link: the directory it names is replaced, the link stays.
  ::symlink(txt.c_str(), dir.file("link").c_str());
  ASSERT_EQ(run({"-x", example(), "-d", txt + "/o.sqlite", "--overwrite", "-t", dir.file("link")}).status, 0);
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(listing(txt).files.size(), 20u);
  EXPECT_EQ(read_file(txt + "/README"), "mine");
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"link", "t"}));
}

// A directory whose parent takes no staging (here unprivileged, in a parent
// it may not write) is still written, file by file.
TEST(WholeSets, DirectoryInAParentThatMayNotBeWrittenIsWrittenInPlace) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string txt = dir.file("t"), db = dir.file("db");
  ::mkdir(txt.c_str(), 0777);
  ::chmod(txt.c_str(), 0777);
  ::mkdir(db.c_str(), 0777);
  ::chmod(db.c_str(), 0777);
  write_file(dir.file("doc.xml"), read_file(example()));
  RunResult r = run({"-x", dir.file("doc.xml"), "-d", db + "/o.sqlite", "-t", txt}, RunEnv{true, 0});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(txt).files.size(), 17u);
  EXPECT_EQ(listing(txt).hidden, std::vector<std::string>{});
}

// The archive: synced before its name is given, then its directory;
// staging under hidden names that the next run removes; a legal long name;
// ".zip" in any letter case; failures named by the user's path.
TEST(Archive, DurableHiddenAndNamedAsGiven) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  const std::string zip = dir.file("feed.zip");
  const std::vector<std::string> args{"-x", example(), "-d", db, "--overwrite", "-g", zip, "--gtfs-url", kUrl};
  // Where the syncs fall: the index of the first one of a line holding `what`.
  std::string trace;
  const auto sync_index = [&](const std::string& what) {
    int index = 0;
    for (std::size_t at = trace.find("fsync("); at != std::string::npos; at = trace.find("fsync(", at + 1)) {
      ++index;
      const std::size_t end = trace.find('\n', at);
      if (trace.substr(at, end - at).find(what) != std::string::npos) return index;
    }
    return 0;
  };
  {
    TempDir io;
    ASSERT_EQ(run_traced({"-f", "-y", "-o", io.file("trace"), "-e", "trace=fsync,rename,renameat2"}, args).status, 0);
    trace = read_file(io.file("trace"));
    const std::size_t placed = trace.find("\"" + zip + "\")");
    ASSERT_NE(placed, std::string::npos) << trace;
    const std::size_t line = trace.rfind('\n', placed);
    const std::size_t synced = trace.rfind("fsync(", line);
    ASSERT_NE(synced, std::string::npos);
    EXPECT_NE(trace.substr(synced, line - synced).find("archive.zip>"), std::string::npos)
        << trace.substr(synced, placed - synced);
    EXPECT_NE(trace.find("fsync(", placed), std::string::npos) << "the directory is not synced";
    EXPECT_NE(trace.find("<" + dir.path() + ">", placed), std::string::npos) << trace.substr(placed);
  }
  const std::string archive = read_file(zip);
  // A kill while the archive is packed and synced leaves the earlier archive
  // and hidden names only, removed by the next run of that output.
  const int packed = sync_index("archive.zip>");
  ASSERT_GT(packed, 0);
  run_faulted("fsync:kill:" + std::to_string(packed), args);
  EXPECT_TRUE(read_file(zip) == archive);
  for (const std::string& name : directory_listing(dir.path()))
    EXPECT_TRUE(name[0] == '.' || name == "o.sqlite" || name == "feed.zip") << name;
  ASSERT_EQ(run(args).status, 0);
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"feed.zip", "o.sqlite"}));

  // An I/O error while a member is written names the archive's path.
  const std::string rewritten = read_file(zip);
  const int member = sync_index("/.stop_times.txt.");
  ASSERT_GT(member, 0);
  RunResult e = run_faulted("fsync:eio:" + std::to_string(member), args);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("'" + zip + "/"), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find(".feed.zip."), std::string::npos) << e.err;
  EXPECT_TRUE(read_file(zip) == rewritten);

  // 250 characters: a legal name, whatever the staging beside it is called.
  const std::string long_zip = dir.file(std::string(246, 'n') + ".zip");
  RunResult l = run({"-x", example(), "-d", db, "--overwrite", "-g", long_zip, "--gtfs-url", kUrl});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(read_file(long_zip).substr(0, 4), std::string("PK\3\4"));

  // Upper case: an archive too.
  const std::string upper = dir.file("FEED.ZIP");
  ASSERT_EQ(run({"-x", example(), "-d", db, "--overwrite", "-g", upper, "--gtfs-url", kUrl}).status, 0);
  int code = 0;
  zip_t* packed_upper = zip_open(upper.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(packed_upper, nullptr) << "not an archive: " << upper;
  EXPECT_EQ(zip_get_num_entries(packed_upper, 0), 9);
  zip_discard(packed_upper);
}

// ---------------------------------------------------------------------------
// Failures told.

TEST(Told, DocumentWhoseRootIsNotOrxXmlIsAFailedLoad) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite"), txt = dir.file("t"), zip = dir.file("g.zip");
  ASSERT_EQ(run({"-x", example(), "-d", db, "-t", txt, "-g", zip, "--gtfs-url", kUrl}).status, 0);
  const Listing before = listing(txt);
  const std::string archive = read_file(zip);
  write_file(dir.file("page.html"), "<html><body><p>x</p></body></html>");
  RunResult r = run({"-x", dir.file("page.html"), "-d", db, "--overwrite", "-t", txt, "-g", zip, "--gtfs-url", kUrl});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("invalid XML\n"), 0u) << r.err;
  EXPECT_EQ(r.out.find("terminata"), std::string::npos) << r.out;
  EXPECT_TRUE(listing(txt) == before);
  EXPECT_TRUE(read_file(zip) == archive);
  EXPECT_EQ(Db(db).integer("PRAGMA user_version"), 0);
}

// A failed service-day expansion (the disk full, here a file-size limit
// swept over the end of the database's growth): no export runs, each
// skipped one is said once, the earlier feed stays.
TEST(Told, NoExportOnAnIncompleteDatabase) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite"), zip = dir.file("g.zip");
  ASSERT_EQ(run({"-x", example(), "-d", db, "-g", zip, "--gtfs-url", kUrl}).status, 0);
  const std::string archive = read_file(zip);
  const long long size = static_cast<long long>(read_file(db).size());
  int expansion_failed = 0;
  for (long long limit = size * 17 / 20; limit <= size; limit += size / 100) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunResult r = run({"-x", example(), "-d", db, "--overwrite", "-g", zip, "--gtfs-url", kUrl}, RunEnv{false, limit});
    if (r.status == 0) continue;
    Db check(db);
    if (check.integer("PRAGMA user_version") == 1) continue;  // the export itself hit the limit
    if (check.integer("SELECT count(*) FROM sqlite_master WHERE name = 'tpl_giorni'") == 1 &&
        check.integer("SELECT count(*) FROM tpl_corse") > 0 && check.integer("SELECT count(*) FROM tpl_giorni") == 0)
      ++expansion_failed;
    EXPECT_TRUE(read_file(zip) == archive);
    EXPECT_EQ(r.out.find("Generazione files GTFS terminata"), std::string::npos);
    const std::string skipped = "esportazione GTFS non eseguita: il DB non è completo\n";
    const std::size_t first = r.err.find(skipped);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(skipped, first + 1), std::string::npos) << r.err;
  }
  EXPECT_GT(expansion_failed, 0);
}

TEST(Told, ReportIsWholeOrAbsentAndItsFailuresFailTheRun) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite"), csv = dir.file("r.csv");
  ASSERT_EQ(run({"-x", example(), "-d", db, "-r", csv}).status, 0);
  const std::string report = read_file(csv);
  // Killed during the export, or at its end: the earlier report stays whole.
  for (int n : {1, 10, 19}) {
    run_faulted("rename:kill:" + std::to_string(n), {"-x", example(), "-d", db, "--overwrite", "-r", csv, "-t",
                                                      dir.file("t")});
    EXPECT_EQ(read_file(csv), report) << n;
  }
  // A report that cannot be written is a stage not completed.
  RunResult full = run({"-x", example(), "-d", db, "--overwrite", "-r", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "impossibile scrivere '/dev/full'\n");
  // An export that fails: its row carries the real message.
  RunResult failed = run({"-x", example(), "-d", db, "--overwrite", "-r", csv, "-t", dir.file("missing/t")});
  EXPECT_EQ(failed.status, 1);
  const std::string message = "impossibile aprire '" + dir.file("missing/t") + "/QV_PROTO.TXT'";
  EXPECT_NE(failed.err.find(message), std::string::npos) << failed.err;
  EXPECT_NE(read_file(csv).find(",,,,,fase_non_completata," + message + ",fase non completata,"), std::string::npos)
      << read_file(csv);
}

// Runs the binary with standard output on `out_fd` (closed in the parent
// after the fork), standard error captured; returns the status.
RunResult run_with_stdout(const std::vector<std::string>& args, int out_fd) {
  TempDir io;
  const std::string err_path = io.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out_fd, 1);
    ::dup2(err, 2);
    std::string bin = binary();
    std::vector<char*> argv{bin.data()};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    _exit(127);
  }
  ::close(out_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = read_file(err_path);
  return r;
}

TEST(Told, StandardOutputWithoutAReaderDoesNotStopTheWork) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  // A full disk.
  RunResult full = run_with_stdout({"-x", example(), "-d", db, "-t", dir.file("t")}, ::open("/dev/full", O_WRONLY));
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.err, "impossibile scrivere sullo standard output: No space left on device\n");
  EXPECT_EQ(Db(db).integer("PRAGMA user_version"), 1);
  // A reader gone (`| head -1`, here a pipe closed at once).
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  RunResult gone =
      run_with_stdout({"-x", example(), "-d", db, "--overwrite", "-t", dir.file("t")}, pipe_fds[1]);
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.err, "impossibile scrivere sullo standard output: Broken pipe\n");
  Db check(db);
  EXPECT_EQ(check.integer("PRAGMA user_version"), 1);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_fermate"), 32);
  EXPECT_TRUE(file_exists(dir.file("t/QV_NODI.dbf")));
}

TEST(Told, ControlCharactersInTextsKeepOneRecordPerLine) {
  TempDir dir;
  std::string xml = read_file(example());
  xml.replace(xml.find("name=\"Stazione FS\""), 18, "name=\"Stazione&#13;&#10;FS&#9;\"");
  write_file(dir.file("doc.xml"), xml);
  ASSERT_EQ(run({"-x", dir.file("doc.xml"), "-d", dir.file("o.sqlite"), "-t", dir.file("t")}).status, 0);
  const std::string dtora = read_file(dir.file("t/QV_DTORA.TXT"));
  std::size_t records = 0, start = 0;
  for (std::size_t end; (end = dtora.find("\r\n", start)) != std::string::npos; start = end + 2, ++records)
    ASSERT_EQ(end - start, 139u) << dtora.substr(start, end - start);
  EXPECT_EQ(start, dtora.size());
  EXPECT_EQ(dtora.find('\n'), dtora.find("\r\n") + 1);
  EXPECT_NE(dtora.find("Stazione  FS "), std::string::npos);
  EXPECT_GT(records, 100u);
}

// ---------------------------------------------------------------------------
// Messages.

TEST(Messages, OneEngineFailureOneLine) {
  TempDir dir;
  RunResult r = run_injected("pwrite64:error=EIO:when=1", {"-x", example(), "-d", dir.file("o.sqlite")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "SQL error: disk I/O error\n");
}

// A run killed during the reference seed leaves SpatiaLite's metadata
// without the reference systems; the next run completes without an error.
TEST(Messages, RerunAfterAKillDuringTheSeedSaysNothingWrong) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  {
    Db left(db);
    left.exec("SELECT InitSpatialMetaData(1, 'NONE')");
  }
  RunResult r = run({"-x", example(), "-d", db});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Db(db).integer("SELECT count(*) FROM spatial_ref_sys"), 3718);
}

// The status line names the export whose records it counts, from zero, and
// is cut to the terminal's width so that a redraw never wraps.
TEST(Messages, StatusLineNamesItsExportAndFitsTheTerminal) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 40;
  ws.ws_row = 24;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  progress::Progress counters;
  progress::draw_records(counters.gtfs.label(), 683015);
  progress::draw_load(123456789012LL, 999999999999LL, 4567890123LL);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(slave);
  // Every byte written reaches the master, though not necessarily in one
  // read: read until the closed slave's end.
  std::string shown;
  char buffer[512];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  ASSERT_FALSE(shown.empty());
  const std::string erase = "\r\033[K";
  const std::size_t second = shown.find(erase, erase.size());
  ASSERT_NE(second, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(erase.size(), second - erase.size()), "GTFS: 683015 record scritti");
  EXPECT_LT(shown.size() - second - erase.size(), 40u) << shown.substr(second);
}

// ---------------------------------------------------------------------------
// Databases in use.

// A process that holds a write transaction on a database until told.
struct Holder {
  explicit Holder(const std::string& db) {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) return;
    pid = fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::close(to[1]);
      ::close(from[0]);
      const std::string script =
          "import sqlite3, sys\n"
          "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
          "c.execute('BEGIN IMMEDIATE')\n"
          "c.execute('CREATE TABLE IF NOT EXISTS other_program (x)')\n"
          "c.execute('INSERT INTO other_program VALUES (1)')\n"
          "print('held', flush=True)\n"
          "sys.stdin.read()\n"
          "c.execute('COMMIT')\n"
          "print('committed', flush=True)\n";
      ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), db.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = ::fdopen(from[0], "r");
    char line[64] = {};
    if (std::fgets(line, sizeof line, out)) held = std::string(line) == "held\n";
  }
  // Lets it commit; true when it did.
  bool release() {
    ::close(in);
    char line[64] = {};
    const bool committed = std::fgets(line, sizeof line, out) && std::string(line) == "committed\n";
    std::fclose(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return committed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  pid_t pid = -1;
  int in = -1;
  std::FILE* out = nullptr;
  bool held = false;
};

TEST(InUse, OverwriteRefusesADatabaseAnotherProcessIsWriting) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  ASSERT_EQ(run({"-x", example(), "-d", db}).status, 0);
  Holder other(db);
  ASSERT_TRUE(other.held);
  const auto start = std::chrono::steady_clock::now();
  RunResult r = run({"-x", example(), "-d", db, "--overwrite"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "SQL error: database is locked\n");
  EXPECT_TRUE(other.release());
  Db check(db);
  EXPECT_EQ(check.integer("SELECT count(*) FROM other_program"), 1);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_fermate"), 32);
  EXPECT_LT(waited, std::chrono::seconds(3));
  // Without --overwrite, a locked database is waited for once (the busy
  // timeout), not once per statement.
  Holder again(db);
  ASSERT_TRUE(again.held);
  const auto start2 = std::chrono::steady_clock::now();
  RunResult w = run({"-x", example(), "-d", dir.file("o.sqlite")});
  const auto waited2 = std::chrono::steady_clock::now() - start2;
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.err, "SQL error: database is locked\n");
  EXPECT_LT(waited2, std::chrono::seconds(10));
  EXPECT_TRUE(again.release());
}

// A run of the binary stopped (SIGSTOP) once it printed `line`; resume()
// lets it finish and returns its status and the rest of its output; its
// standard error is in err().
struct StoppedRun {
  StoppedRun(const std::vector<std::string>& args, const std::string& line) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      const int err = ::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::string bin = binary();
      std::vector<char*> argv{bin.data()};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    lines = ::fdopen(out[0], "r");
    char buf[512];
    while (!stopped && std::fgets(buf, sizeof buf, lines)) stopped = line == buf;
    if (stopped) ::kill(pid, SIGSTOP);
  }
  int resume(std::string& rest) {
    ::kill(pid, SIGCONT);
    char buf[512];
    while (std::fgets(buf, sizeof buf, lines)) rest += buf;
    std::fclose(lines);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() const { return read_file(io.file("err")); }
  TempDir io;
  pid_t pid = -1;
  std::FILE* lines = nullptr;
  bool stopped = false;
};

// Run A converts with exports; run B, started with --overwrite on the same
// database while A is exporting, is refused, and A ends with its own
// database and exports, complete.
TEST(InUse, OverwriteRefusesTheDatabaseOfARunStillGoing) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  const std::string town = bigger_plan(dir, 100);
  StoppedRun a({"-x", example(), "-d", db, "-t", dir.file("t")}, "\tgenerazione QV_PROTO.TXT\n");
  ASSERT_TRUE(a.stopped);
  RunResult b = run({"-x", town, "-d", db, "--overwrite"});
  std::string rest;
  EXPECT_EQ(a.resume(rest), 0);
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.err, "SQL error: database is locked\n");
  EXPECT_NE(rest.find("Generazione files OrxTxt terminata"), std::string::npos) << rest;
  Db check(db);
  EXPECT_EQ(check.integer("PRAGMA user_version"), 1);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_fermate"), 32);
}

// A database removed by something else while the run exports: the run does
// not end as if it had it.
TEST(InUse, ARunWhoseDatabaseWasRemovedSaysSo) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  StoppedRun a({"-x", example(), "-d", db, "-t", dir.file("t")}, "\tgenerazione QV_PROTO.TXT\n");
  ASSERT_TRUE(a.stopped);
  ASSERT_EQ(::unlink(db.c_str()), 0);
  std::string rest;
  EXPECT_EQ(a.resume(rest), 1);
  EXPECT_EQ(a.err(), "impossibile aprire '" + db + "': database rimosso o sostituito da un altro programma\n");
  EXPECT_FALSE(file_exists(db));
}

// ---------------------------------------------------------------------------
// Options.

TEST(Options, FeedUrlAndRouteTypeAreChecked) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite"), g = dir.file("g");
  for (const std::string url : {"", "www.example.org", "ftp://example.org", "http://", "https:///x",
                                 "https://example.org/a b", "javascript:alert(1)"}) {
    RunResult r = run({"-x", example(), "-d", db, "-g", g, "--gtfs-url", url});
    EXPECT_EQ(r.status, 255) << url;
    EXPECT_NE(r.err.find("valore non valido per --gtfs-url: " + url + "\n"), std::string::npos) << r.err;
  }
  for (const std::string type : {"9999", "8", "13", "99", "118", "1703"}) {
    RunResult r = run({"-x", example(), "-d", db, "-g", g, "--gtfs-url", kUrl, "--gtfs-route-type", type});
    EXPECT_EQ(r.status, 255) << type;
    EXPECT_NE(r.err.find("valore non valido per --gtfs-route-type: " + type + "\n"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(file_exists(db));
  for (const std::string type : {"0", "7", "11", "12", "700", "1702"}) {
    RunResult r = run({"-x", example(), "-d", db, "--overwrite", "-g", g, "--gtfs-url", "HTTP://Example.org:8080",
                       "--gtfs-route-type", type});
    EXPECT_EQ(r.status, 0) << type << ": " << r.err;
    EXPECT_NE(read_file(g + "/routes.txt").find("," + type + "\n"), std::string::npos) << type;
  }
}

}  // namespace
}  // namespace vetrix::test
