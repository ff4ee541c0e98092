// A run touches only what it owns: no path of it may name the document, the
// database or another output; an output replaces only a file of its own
// kind; a directory or an archive is replaced as a whole at every kill
// point; a database in use is never removed; an incomplete database gets no
// export; and every failure is told, also on standard output and in the
// report. Kill points and I/O errors are injected with strace.
//
// VETRIX_UNDER_TEST=/path/to/vetrix runs these checks against another build
// of the converter (an older one, to see which of them it fails).
#include <expat.h>
#include <fcntl.h>
#include <limits.h>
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
#include <cstring>
#include <tuple>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/progress.hpp"
#include "files/output_file.hpp"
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
    RunResult r = run(args, RunEnv{RunEnv::User::unprivileged});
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
  RunResult r = run({"-x", dir.file("doc.xml"), "-d", db + "/o.sqlite", "-t", txt}, RunEnv{RunEnv::User::unprivileged});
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
    RunResult r = run({"-x", example(), "-d", db, "--overwrite", "-g", zip, "--gtfs-url", kUrl},
                      RunEnv{RunEnv::User::same, limit});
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
  // An export that fails (a folder stands at one of its names): its row
  // carries the real message.
  ASSERT_EQ(::mkdir(dir.file("held").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("held/QV_PROTO.TXT").c_str(), 0755), 0);
  RunResult failed = run({"-x", example(), "-d", db, "--overwrite", "-r", csv, "-t", dir.file("held")});
  EXPECT_EQ(failed.status, 1);
  const std::string message = "impossibile aprire '" + dir.file("held") + "/QV_PROTO.TXT'";
  EXPECT_NE(failed.err.find(message), std::string::npos) << failed.err;
  EXPECT_NE(read_file(csv).find(",,,,,fase_non_completata," + message + ",fase non completata,"), std::string::npos)
      << read_file(csv);
}

// In a forked child: becomes the binary run with `args`.
[[noreturn]] void exec_binary(const std::vector<std::string>& args) {
  std::string bin = binary();
  std::vector<char*> argv{bin.data()};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(bin.c_str(), argv.data());
  _exit(127);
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
    exec_binary(args);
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
// without the reference systems; the next run says the database is
// incomplete, and with --overwrite completes without an error.
TEST(Messages, RerunAfterAKillDuringTheSeedSaysNothingWrong) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  {
    Db left(db);
    left.exec("SELECT InitSpatialMetaData(1, 'NONE')");
  }
  RunResult refused = run({"-x", example(), "-d", db});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.err.find("è incompleto"), std::string::npos) << refused.err;
  RunResult r = run({"-x", example(), "-d", db, "--overwrite"});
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
  progress::draw_records("GTFS", 683015);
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
  EXPECT_EQ(shown.substr(erase.size(), second - erase.size()), "GTFS: 683.015 record scritti");
  EXPECT_LT(shown.size() - second - erase.size(), 40u) << shown.substr(second);
}

// A whole run on a terminal: the steps without a count of their own (the
// index build, the checks, the packing) are on the status line with their
// time, each export says its time, and the run ends with its time and what
// it wrote; in a pipe (the other tests) none of these lines appears.
TEST(Messages, ATerminalRunNamesEveryStepAndEndsWithWhatItWrote) {
  TempDir dir;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 200;
  ws.ws_row = 24;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const std::string db = dir.file("o.sqlite"), feed = dir.file("g.zip");
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    exec_binary({"-x", example(), "-d", db, "-g", feed, "--gtfs-url", kUrl});
  }
  ::close(slave);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
  for (const std::string& step : {std::string("giorni di servizio: creazione indici, "),
                                  std::string("controlli di plausibilità, "), "compressione archivio " + feed + ", "})
    EXPECT_NE(shown.find("\033[K" + step), std::string::npos) << step << "\n" << shown;
  EXPECT_NE(shown.find("\tGTFS scritto in "), std::string::npos) << shown;
  const std::size_t done = shown.find("Fatto in ");
  ASSERT_NE(done, std::string::npos) << shown;
  EXPECT_NE(shown.find(" s: DB '" + db + "', GTFS '" + feed + "'", done), std::string::npos) << shown.substr(done);
}

// ---------------------------------------------------------------------------
// Databases in use.

// The line that follows a lock another program holds.
std::string in_use(const std::string& db) {
  return "il DB '" + db + "' è in uso da un altro programma (di solito QGIS): chiudilo e rilancia\n";
}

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
  EXPECT_EQ(r.err, "SQL error: database is locked\n" + in_use(db));
  EXPECT_TRUE(other.release());
  Db check(db);
  EXPECT_EQ(check.integer("SELECT count(*) FROM other_program"), 1);
  EXPECT_EQ(check.integer("SELECT count(*) FROM tpl_fermate"), 32);
  EXPECT_LT(waited, std::chrono::seconds(3));
  // Without --overwrite, a locked database (another program's: one of this
  // program's is refused at once) is waited for once (the busy timeout), not
  // once per statement.
  Holder again(dir.file("other.sqlite"));
  ASSERT_TRUE(again.held);
  const auto start2 = std::chrono::steady_clock::now();
  RunResult w = run({"-x", example(), "-d", dir.file("other.sqlite")});
  const auto waited2 = std::chrono::steady_clock::now() - start2;
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.err, "SQL error: database is locked\n" + in_use(dir.file("other.sqlite")));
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
      exec_binary(args);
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
  EXPECT_EQ(b.err, "SQL error: database is locked\n" + in_use(db));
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

// ---------------------------------------------------------------------------
// The newer outputs: the NeTEx document and its archive, the QGIS project
// and the report hold like the database and the directories.

// True when Expat parses `text` to its end.
bool well_formed(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// The text of the one member of a ZIP archive whose name ends in `suffix`
// ("" when the file is no such archive).
std::string zip_member(const std::string& path, const std::string& suffix) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) return "";
  std::string text;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    zip_stat_t st;
    zip_file_t* member = zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0
                             ? zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)
                             : nullptr;
    if (!member) break;
    text.resize(st.size);
    if (zip_fread(member, text.data(), st.size) != static_cast<zip_int64_t>(st.size)) text.clear();
    zip_fclose(member);
  }
  zip_discard(archive);
  return text;
}

// What an output holds, as a reader sees it: a file's bytes, an archive's
// document (the archive's own bytes carry the time it was packed), a
// directory's visible files.
std::string content(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string all;
    for (const auto& [name, bytes] : listing(path).files) all += name + "\n" + bytes;
    return all;
  }
  const std::string suffix = path.substr(path.size() - 4);
  if (suffix == ".zip") return zip_member(path, ".xml");
  if (suffix == ".qgz") return zip_member(path, ".qgs");
  return read_file(path);
}

// A run killed at every rename of a staging name and at every sync of one
// leaves each output with its old content or the new, never a partial file;
// the next whole run of those outputs removes every hidden name the killed
// ones left (also the NeTEx writer's scratch files). The last set: three
// outputs whose names share their first 247 bytes.
TEST(NewerOutputs, EveryKillPointLeavesTheOldOrTheNewAndTheNextRunClearsTheRest) {
  TempDir dir;
  // One of the added stops far to the east: the project's extent changes too.
  const std::string second = bigger_plan(dir, 168);
  std::string far = read_file(second);
  const std::string first_extra = "x=\"1521000.0\"";
  far.replace(far.find(first_extra), first_extra.size(), "x=\"1535000.0\"");
  write_file(second, far);
  const std::string db = dir.file("o.sqlite");
  const std::vector<std::vector<std::string>> sets{
      {"-n", dir.file("n.xml"), "--qgis-project", dir.file("p.qgz"), "-r", dir.file("r.csv")},
      {"-n", dir.file("n.zip"), "--qgis-project", dir.file("p.qgs")},
      {"-t", dir.file(std::string(247, 's') + "-txt"), "-r", dir.file(std::string(247, 's') + ".csv"), "-n",
       dir.file(std::string(247, 's') + ".xml")},
  };
  for (const std::vector<std::string>& outputs : sets) {
    const auto convert = [&](const std::string& xml) {
      std::vector<std::string> args{"-x", xml, "-d", db, "--overwrite"};
      args.insert(args.end(), outputs.begin(), outputs.end());
      return args;
    };
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < outputs.size(); i += 2) paths.push_back(outputs[i]);
    const auto contents = [&] {
      std::vector<std::string> c;
      for (const std::string& path : paths) c.push_back(content(path));
      return c;
    };
    const RunResult whole = run(convert(second));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> fresh = contents();
    ASSERT_EQ(run(convert(example())).status, 0);
    const std::vector<std::string> old = contents();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ASSERT_FALSE(old[i].empty()) << paths[i];
      ASSERT_TRUE(old[i] != fresh[i]) << paths[i];
    }
    int kills = 0;
    // Writes and syncs of hidden names only: the staging files (while the
    // NeTEx document is written, its scratch files stand beside it), not
    // the database.
    for (const std::string fault : {"rename:kill:", "renameat2:kill:", "fsync:kill:", "write:kill:"}) {
      for (int n = 1; n < 40; ++n) {
        SCOPED_TRACE(fault + std::to_string(n));
        const bool staging_only = fault[0] == 'f' || fault[0] == 'w';
        RunResult r = run_faulted(fault + std::to_string(n) + (staging_only ? ":/." : ""), convert(second));
        const std::vector<std::string> now = contents();
        for (std::size_t i = 0; i < paths.size(); ++i)
          EXPECT_TRUE(now[i] == old[i] || now[i] == fresh[i]) << paths[i] << ": " << now[i].size() << " bytes";
        if (r.status == 0) break;  // no call left to kill
        ++kills;
        if (!(contents() == old)) {
          ASSERT_EQ(run(convert(example())).status, 0);
        }
      }
    }
    EXPECT_GT(kills, 4);
    ASSERT_EQ(run(convert(second)).status, 0);
    EXPECT_TRUE(contents() == fresh);
    for (const std::string& name : directory_listing(dir.path())) EXPECT_NE(name[0], '.') << name;
  }
}

// Each file is synced under its staging name before it takes its own, by
// one rename; then its directory is synced.
TEST(NewerOutputs, SyncedBeforeTheirNameThenTheirDirectory) {
  TempDir dir, io;
  const std::string db = dir.file("o.sqlite");
  for (const std::string name : {"p.qgz", "p.qgs", "n.xml"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const std::vector<std::string> args{"-x", example(), "-d", db, "--overwrite",
                                        name[0] == 'n' ? "-n" : "--qgis-project", path};
    ASSERT_EQ(run_traced({"-f", "-y", "-o", io.file("trace"), "-e", "trace=fsync,rename,renameat2"}, args).status, 0);
    const std::string trace = read_file(io.file("trace"));
    // The one rename onto the path, from a hidden name beside it.
    const std::string staging = "\"" + dir.file("." + name + ".");
    std::size_t renames = 0, onto = std::string::npos;
    for (std::size_t at = trace.find("rename"); at != std::string::npos; at = trace.find("rename", at + 1)) {
      const std::size_t end = trace.find('\n', at);
      const std::string line = trace.substr(at, end - at);
      if (line.find(staging) != std::string::npos) {
        ++renames;
        if (line.find(", \"" + path + "\")") != std::string::npos) onto = at;
      }
    }
    EXPECT_EQ(renames, 1u) << trace;
    ASSERT_NE(onto, std::string::npos) << trace;
    const std::size_t synced = trace.rfind("fsync(", onto);
    ASSERT_NE(synced, std::string::npos) << trace;
    const std::string sync_line = trace.substr(synced, trace.find('\n', synced) - synced);
    EXPECT_NE(sync_line.find("/." + name + "."), std::string::npos) << sync_line;
    EXPECT_NE(trace.find("fsync(", onto), std::string::npos) << "the directory is not synced";
    EXPECT_NE(trace.find("<" + dir.path() + ">", onto), std::string::npos) << trace.substr(onto);
  }
}

// A write that fails (here the disk full at the first write or at the sync
// of the staging file) is said once, by the path the user gave, never the
// hidden staging; the earlier output stays and the run ends with status 1.
TEST(NewerOutputs, AFullDiskIsSaidOnceByTheUsersPath) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  struct Case {
    const char* option;
    const char* name;
    const char* said;  // the path named, after the test directory
  };
  const Case cases[] = {{"-n", "n.xml", "n.xml"},
                        {"-n", "n.zip", "n.zip/n.xml"},
                        {"--qgis-project", "p.qgz", "p.qgz"},
                        {"--qgis-project", "p.qgs", "p.qgs"},
                        {"-r", "r.csv", "r.csv"}};
  for (const Case& c : cases) {
    for (const std::string call : {"write", "fsync"}) {
      SCOPED_TRACE(std::string(c.name) + " " + call);
      const std::string path = dir.file(c.name);
      const std::vector<std::string> args{"-x", example(), "-d", db, "--overwrite", c.option, path};
      ASSERT_EQ(run(args).status, 0);
      const std::string before = read_file(path);
      RunResult r = run_faulted(call + ":enospc:1:/." + c.name + ".", args);
      EXPECT_EQ(r.status, 1);
      const std::string line = "impossibile scrivere '" + dir.file(c.said) + "'";
      const std::size_t first = r.err.find(line);
      EXPECT_NE(first, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("impossibile scrivere", first + 1), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("/." + std::string(c.name) + "."), std::string::npos) << r.err;
      EXPECT_TRUE(read_file(path) == before);
      for (const std::string& name : directory_listing(dir.path())) EXPECT_NE(name[0], '.') << name;
    }
  }
}

// A file at an output's path that is not of that output's kind is kept and
// the run refused before anything is touched; a file of its own kind (an
// earlier export, also one that another tool wrote) is replaced.
TEST(NewerOutputs, OnlyAFileOfTheOutputsOwnKindIsReplaced) {
  TempDir dir;
  const std::string db = dir.file("o.sqlite");
  ASSERT_EQ(run({"-x", example(), "-d", db, "-g", dir.file("g.zip"), "--gtfs-url", kUrl}).status, 0);
  write_file(dir.file("notes"), "notes\n");
  write_file(dir.file("other.xml"), "<?xml version=\"1.0\"?>\n<!-- a note -->\n<Other/>\n");
  write_file(dir.file("foreign.xml"),
             "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY a \"b\">]>\n"
             "<netex:PublicationDelivery xmlns:netex=\"http://www.netex.org.uk/netex\"/>\n");
  write_file(dir.file("foreign.qgs"), "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n<qgis/>\n");
  const struct {
    const char* option;
    const char* path;
    const char* existing;  // copied to the path first ("" none)
    const char* refusal;   // "" when the run replaces it
  } cases[] = {
      {"-n", "n.zip", "notes", "non è un archivio di documenti NeTEx"},
      {"-n", "n.zip", "g.zip", "non è un archivio di documenti NeTEx"},
      {"-n", "n.xml", "notes", "non è un documento NeTEx"},
      {"-n", "n.xml", "other.xml", "non è un documento NeTEx"},
      {"--qgis-project", "p.qgz", "notes", "non è un progetto QGIS"},
      {"--qgis-project", "p.qgz", "g.zip", "non è un progetto QGIS"},
      {"--qgis-project", "p.qgs", "notes", "non è un progetto QGIS"},
      {"--qgis-project", "p.qgs", "other.xml", "non è un progetto QGIS"},
      {"-n", "n.xml", "foreign.xml", ""},
      {"--qgis-project", "p.qgs", "foreign.qgs", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " over " + c.existing);
    const std::string path = dir.file(c.path);
    write_file(path, read_file(dir.file(c.existing)));
    const Listing before = listing(dir.path());
    RunResult r = run({"-x", example(), "-d", db, "--overwrite", c.option, path});
    if (*c.refusal) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "impossibile aprire '" + path + "': " + c.refusal + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(listing(dir.path()) == before);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(read_file(path), read_file(dir.file(c.existing)));
    }
    // Its own kind, as this run wrote it, is replaced in turn.
    ::unlink(path.c_str());
    ASSERT_EQ(run({"-x", example(), "-d", db, "--overwrite", c.option, path}).status, 0);
    RunResult again = run({"-x", example(), "-d", db, "--overwrite", c.option, path});
    EXPECT_EQ(again.status, 0) << again.err;
    ::unlink(path.c_str());
  }
}

// Symbolic links are followed before anything is touched: a link that makes
// two outputs one file is refused, and a project written through a link
// lands where the link points, naming the database from there.
TEST(NewerOutputs, LinksAreFollowedBeforeAnythingIsTouched) {
  TempDir dir;
  const std::string doc = dir.file("doc.xml");
  write_file(doc, read_file(example()));
  const struct {
    const char* link;
    const char* to;
    std::vector<std::string> args;  // "@" the test directory
    const char* message;
  } overlaps[] = {
      {"db.sqlite", "r.csv", {"-d", "@/db.sqlite", "-r", "@/r.csv"}, "--report-path e --db-path"},
      {"db.sqlite", "n.xml", {"-d", "@/db.sqlite", "-n", "@/n.xml"}, "--netex-path e --db-path"},
      {"p.qgs", "o.sqlite", {"-d", "@/o.sqlite", "--qgis-project", "@/p.qgs"}, "--qgis-project e --db-path"},
      {"n.xml", "sub/../doc.xml", {"-d", "@/o.sqlite", "-n", "@/n.xml"}, "--netex-path e --xml-path"},
      {"r.csv", "o.sqlite-journal", {"-d", "@/o.sqlite", "-r", "@/r.csv"}, "--report-path e --db-path"},
  };
  ::mkdir(dir.file("sub").c_str(), 0755);
  for (const auto& c : overlaps) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.to);
    ASSERT_EQ(::symlink(c.to, dir.file(c.link).c_str()), 0);
    std::vector<std::string> args{"-x", doc};
    for (const std::string& a : c.args) args.push_back(at(dir, a));
    const Listing before = listing(dir.path());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(listing(dir.path()) == before);
    EXPECT_EQ(listing(dir.path()).hidden, before.hidden);
    ::unlink(dir.file(c.link).c_str());
  }
  // Through a link, also a chain of two and one to a name not yet made.
  for (const std::string name : {"p.qgz", "p.qgs", "n.xml"}) {
    SCOPED_TRACE(name);
    const std::string link = dir.file("link-" + name), hop = dir.file("hop-" + name);
    ASSERT_EQ(::symlink(("hop-" + name).c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(("sub/real-" + name).c_str(), hop.c_str()), 0);
    RunResult r = run({"-x", doc, "-d", dir.file("o.sqlite"), "--overwrite", name[0] == 'n' ? "-n" : "--qgis-project",
                       link});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(hop.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string written = content(dir.file("sub/real-" + name));
    EXPECT_FALSE(written.empty());
    if (name[0] == 'p') {
      EXPECT_NE(written.find("dbname=&apos;../o.sqlite&apos;"), std::string::npos);
    }
  }
  EXPECT_EQ(directory_listing(dir.file("sub")),
            (std::vector<std::string>{"real-n.xml", "real-p.qgs", "real-p.qgz"}));
}

// Two runs writing one archive path at once: the second runs whole while
// the first is stopped inside its staging, and neither removes the other's
// live staging: both end whole, and the archive is one of theirs.
TEST(NewerOutputs, TwoRunsOnOneArchiveBothEndWhole) {
  TempDir dir;
  const std::string town = bigger_plan(dir, 100);
  for (int netex = 0; netex < 2; ++netex) {
    SCOPED_TRACE(netex ? "NeTEx" : "GTFS");
    const std::string zip = dir.file(netex ? "n.zip" : "g.zip");
    std::vector<std::string> a{"-x", example(), "-d", dir.file("a.sqlite"), "--overwrite"};
    std::vector<std::string> b{"-x", town, "-d", dir.file("b.sqlite"), "--overwrite"};
    for (std::vector<std::string>* args : {&a, &b}) {
      if (netex) {
        args->insert(args->end(), {"-n", zip});
      } else {
        args->insert(args->end(), {"-g", zip, "--gtfs-url", kUrl});
      }
    }
    // Stopped with its staging made and partly written.
    StoppedRun first(a, netex ? "\tgenerazione " + zip + "\n" : "\tgenerazione stops.txt\n");
    ASSERT_TRUE(first.stopped);
    RunResult second = run(b);
    EXPECT_EQ(second.status, 0) << second.err;
    const std::string member = netex ? ".xml" : "stops.txt";
    const std::string by_second = zip_member(zip, member);
    EXPECT_NE(by_second.find("Stazione Centrale"), std::string::npos);
    std::string rest;
    EXPECT_EQ(first.resume(rest), 0) << first.err();
    EXPECT_EQ(first.err(), "");
    const std::string by_first = zip_member(zip, member);
    EXPECT_NE(by_first.find("Stazione FS"), std::string::npos);
    for (const std::string& name : directory_listing(dir.path())) EXPECT_NE(name[0], '.') << name;
  }
}

// Long names: two outputs whose names share their first 247 bytes keep
// staging names of their own; a project and a document named up to the
// limit of one name are written.
TEST(NewerOutputs, LongSharedStemsAndLongNames) {
  TempDir dir;
  const std::string stem = dir.file(std::string(247, 's'));
  const std::string db = dir.file("o.sqlite");
  RunResult r = run({"-x", example(), "-d", db, "-t", stem + "-txt", "-r", stem + ".csv", "-n", stem + ".xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(stem + ".csv").rfind("\xEF\xBB\xBFriga,colonna,elemento,chiave,tabella,codice,problema,effetto,", 0), 0u);
  EXPECT_TRUE(file_exists(stem + "-txt/QV_PROTO.TXT"));
  EXPECT_NE(read_file(stem + ".xml").find("</PublicationDelivery>"), std::string::npos);
  // Killed in the export, the stagings of both are left; each run removes
  // its own and only its own.
  ASSERT_EQ(run({"-x", example(), "-d", db, "--overwrite", "-t", stem + "-txt", "-r", stem + ".csv"}).status, 0);
  run_faulted("renameat2:kill:1", {"-x", example(), "-d", db, "--overwrite", "-t", stem + "-txt", "-r", stem + ".csv"});
  std::size_t hidden = 0;
  for (const std::string& name : directory_listing(dir.path())) hidden += name[0] == '.';
  EXPECT_EQ(hidden, 2u);
  ASSERT_EQ(run({"-x", example(), "-d", db, "--overwrite", "-r", stem + ".csv"}).status, 0);
  hidden = 0;
  for (const std::string& name : directory_listing(dir.path())) hidden += name[0] == '.';
  EXPECT_EQ(hidden, 1u);  // the directory's staging stays for its own output
  for (const std::string& name : {std::string(250, 'q') + ".qgz", std::string(250, 'q') + ".qgs"}) {
    RunResult q = run({"-x", example(), "-d", db, "--overwrite", "--qgis-project", dir.file(name)});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_NE(content(dir.file(name)).find("</qgis>"), std::string::npos) << name;
  }
  const std::string long_zip = dir.file(std::string(251, 'z') + ".zip");
  RunResult n = run({"-x", example(), "-d", db, "--overwrite", "-n", long_zip});
  EXPECT_EQ(n.status, 0) << n.err;
  EXPECT_NE(zip_member(long_zip, ".xml").find("</PublicationDelivery>"), std::string::npos);
}

// A run whose directory path is over 1,000 bytes long: every output there
// is written; a database there too long for SQLite's limit on a path name
// is refused at the start with the reason, one within it works.
TEST(NewerOutputs, ADirectoryWithAVeryLongPath) {
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 1000) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  RunResult r = run({"-x", example(), "-d", deep + "/o.sqlite"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("impossibile aprire '" + deep + "/o.sqlite': percorso di "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("SQLite ne accetta al massimo"), std::string::npos) << r.err;
  EXPECT_EQ(directory_listing(deep), std::vector<std::string>{});
  const std::string db = dir.file("o.sqlite");
  RunResult o = run({"-x", example(), "-d", db, "-t", deep + "/t", "-g", deep + "/g.zip", "--gtfs-url", kUrl, "-n",
                     deep + "/n.xml", "--qgis-project", deep + "/p.qgz", "-r", deep + "/r.csv"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(directory_listing(deep), (std::vector<std::string>{"g.zip", "n.xml", "p.qgz", "r.csv", "t"}));
  // Within the limit (its journal's name too), in a directory of its own.
  std::string near = dir.file(std::string(200, 'e'));
  ASSERT_EQ(::mkdir(near.c_str(), 0755), 0);
  near += "/" + std::string(200, 'f');
  ASSERT_EQ(::mkdir(near.c_str(), 0755), 0);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(near.c_str(), real), nullptr);
  const std::string fits = std::string(real) + "/" + std::string(504 - std::strlen(real) - 1, 'x');
  EXPECT_EQ(run({"-x", example(), "-d", fits}).status, 0);
  RunResult over = run({"-x", example(), "-d", fits + "y"});
  EXPECT_EQ(over.status, 255);
  EXPECT_NE(over.err.find("percorso di 505 byte, SQLite ne accetta al massimo 504"), std::string::npos) << over.err;
  // A database name whose journal's name would pass the limit of one name.
  const std::string longest = dir.file(std::string(240, 'b') + ".sqlite");
  EXPECT_EQ(run({"-x", example(), "-d", longest}).status, 0);
  EXPECT_TRUE(file_exists(longest));
  const std::string too_long = dir.file(std::string(241, 'b') + ".sqlite");
  RunResult name = run({"-x", example(), "-d", too_long});
  EXPECT_EQ(name.status, 255);
  EXPECT_EQ(name.err, "impossibile aprire '" + too_long + "': nome di 248 byte, al massimo 247 perché ci stia il suo journal\n");
  EXPECT_FALSE(file_exists(too_long));
}

// Whatever bytes the names hold, the project is well-formed XML: names it
// cannot hold (not UTF-8, control characters) are refused at the start.
TEST(NewerOutputs, TheProjectIsWellFormedWhateverTheNames) {
  TempDir dir;
  const std::string odd = dir.file("a&b'<c>\"caffè\".qgs");
  const std::string db = dir.file("d&<'é>.sqlite");
  RunResult r = run({"-x", example(), "-d", db, "--qgis-project", odd});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string project = read_file(odd);
  EXPECT_TRUE(well_formed(project));
  EXPECT_NE(project.find("dbname=&apos;./d&amp;&lt;\\&apos;é&gt;.sqlite&apos;"), std::string::npos);
  for (const auto& [project_name, db_name, option] :
       {std::tuple<std::string, std::string, std::string>{"caf\xE9.qgs", "o.sqlite", "--qgis-project"},
        {"caf\xE9.qgz", "o.sqlite", "--qgis-project"},
        {"p.qgs", "d\xE9.sqlite", "--db-path"},
        {"p\x01.qgs", "o.sqlite", "--qgis-project"},
        {"p.qgs", "line\nend.sqlite", "--db-path"}}) {
    SCOPED_TRACE(project_name + " " + db_name);
    const Listing before = listing(dir.path());
    RunResult bad = run({"-x", example(), "-d", dir.file(db_name), "--qgis-project", dir.file(project_name)});
    EXPECT_EQ(bad.status, 255);
    const std::string named = option == "--db-path" ? dir.file(db_name) : dir.file(project_name);
    EXPECT_EQ(bad.err, "percorso non valido per " + option + ": '" + named +
                           "' (il progetto QGIS vuole nomi in UTF-8, senza caratteri di controllo)\n");
    EXPECT_TRUE(listing(dir.path()) == before);
  }
}

// A document read from a FIFO or a pipe places its warnings where the same
// document read from a file does: the one reading keeps what the second
// one needs.
TEST(NewerOutputs, WarningsOfADocumentFromAFifoKeepTheirPlace) {
  TempDir dir;
  std::string xml = read_file(example());
  // A stop far from every line (a warning at its element).
  const std::size_t x = xml.find("x=\"", xml.find("<Fmt "));
  xml.replace(x + 3, 1, "9");
  const std::string doc = dir.file("doc.xml");
  write_file(doc, xml);
  ASSERT_EQ(run({"-x", doc, "-d", dir.file("file.sqlite"), "-r", dir.file("file.csv")}).status, 0);
  const std::string expected = read_file(dir.file("file.csv"));
  ASSERT_NE(expected.find(",avviso,"), std::string::npos) << expected;
  ASSERT_EQ(expected.find("\r\n,,Fmt"), std::string::npos) << expected;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size());
    _exit(ok ? 0 : 1);
  }
  RunResult r = run({"-x", fifo, "-d", dir.file("fifo.sqlite"), "-r", dir.file("fifo.csv")});
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("fifo.csv")), expected);
}

// A check killed on its way leaves its temporary database and journal in
// $TMPDIR; the next check removes them, and never the database of a check
// still going on.
TEST(NewerOutputs, ChecksRemoveWhatKilledChecksLeftAndNothingLive) {
  TempDir tmp;
  const RunEnvironment env({{"TMPDIR", tmp.path()}});
  // The database and its journal, of one check: the one killed last.
  // (The test's own temporary directories are apart.)
  const auto checks = [&] {
    std::vector<std::string> names;
    for (const std::string& name : directory_listing(tmp.path()))
      if (name.rfind("vetrix-test-", 0) != 0) names.push_back(name);
    return names;
  };
  const auto one_check = [&] {
    const std::vector<std::string> names = checks();
    for (const std::string& name : names)
      if (name.compare(0, 19, names.front()) != 0 || names.front().size() != 19) return false;
    return !names.empty() && names.front().rfind("vetrix-check-", 0) == 0;
  };
  for (int n : {1, 4}) {
    SCOPED_TRACE(n);
    RunResult killed = run_faulted("fdatasync:kill:" + std::to_string(n) + ":-journal", {"--check", "-x", example()});
    EXPECT_EQ(killed.status, -1);
    EXPECT_TRUE(one_check()) << testing::PrintToString(checks());
    EXPECT_EQ(checks().size(), 2u);
  }
  // A check stopped while it loads holds its database.
  StoppedRun live({"--check", "-x", example()}, "\talimentazione tavola TPL_FERMATE ...\n");
  ASSERT_TRUE(live.stopped);
  RunResult r = run({"--check", "-x", example()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(one_check()) << testing::PrintToString(checks());
  std::string rest;
  EXPECT_EQ(live.resume(rest), 0) << live.err();
  EXPECT_EQ(checks(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vetrix::test

namespace vetrix::test {
namespace {

// A file waiting for an empty final name is not put anywhere: the commit
// fails and the file is removed, while a scratch file is removed by a
// commit that succeeds.
TEST(PendingFiles, AnEmptyFinalNameFailsTheCommit) {
  TempDir dir;
  {
    files::PendingFiles pending;
    const std::string temp = pending.reserve(dir.file("out.xml"));
    ASSERT_FALSE(temp.empty());
    files::PendingFiles held;
    write_file(dir.file(".staged"), "document");
    held.add(dir.file(".staged"), "");
    std::string failed = "unset";
    EXPECT_FALSE(held.commit(failed));
    EXPECT_EQ(failed, "");
    std::string none;
    EXPECT_TRUE(pending.commit(none));
    EXPECT_FALSE(file_exists(temp));
  }
  EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vetrix::test
