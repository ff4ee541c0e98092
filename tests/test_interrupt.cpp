// A run stopped by SIGINT, SIGTERM or SIGHUP at its stages: one line says so
// and what is left, every hidden staging file and the check's temporary
// database are gone, the earlier outputs are whole, and the status is 128
// plus the signal's number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/support.hpp"

namespace vetrix::test {
namespace {

const char* const kUrl = "https://example.org";

bool is_directory_path(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in `dir` and below, with their bytes ("" for a directory).
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : directory_listing(dir)) {
    const std::string path = dir + "/" + name;
    if (is_directory_path(path)) {
      out[name + "/"] = "";
      for (const auto& [inner, bytes] : tree(path)) out[name + "/" + inner] = bytes;
    } else {
      out[name] = read_file(path);
    }
  }
  return out;
}

// The names of hidden entries in `dir` and below.
std::vector<std::string> hidden_in(const std::map<std::string, std::string>& t) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : t)
    if (name[0] == '.' || name.find("/.") != std::string::npos) found.push_back(name);
  return found;
}

struct Stopped {
  int status = -1;  // exit status, -1 when killed by the signal itself
  std::string out, err;
};

// Runs the binary with `args` (with $TMPDIR at `tmpdir` when given), sends
// `sig` once standard output showed a line beginning with `line` (stopping
// the process first, so that the signal arrives while that stage runs), and
// waits for its end.
Stopped interrupt_at(const std::vector<std::string>& args, const std::string& line, int sig, bool& seen,
                     const std::string& tmpdir = "") {
  TempDir io;
  int out[2];
  Stopped r;
  seen = false;
  if (::pipe(out) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = ::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
    std::string bin = VETRIX_BIN;
    std::vector<char*> argv{bin.data()};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  std::FILE* lines = ::fdopen(out[0], "r");
  char buf[1024];
  while (std::fgets(buf, sizeof buf, lines)) {
    r.out += buf;
    if (!seen && std::string(buf).rfind(line, 0) == 0) {
      seen = true;
      ::kill(pid, SIGSTOP);
      ::kill(pid, sig);
      ::kill(pid, SIGCONT);
    }
  }
  std::fclose(lines);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = read_file(io.file("err"));
  return r;
}

class Interrupted : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    plan_dir_ = new TempDir;
    const std::string cmd =
        std::string(VETRIX_ORXGEN) + " --preset town --seed 3 -o " + plan_dir_->file("plan.xml") + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    delete plan_dir_;
    plan_dir_ = nullptr;
  }
  static std::string plan() { return plan_dir_->file("plan.xml"); }
  static TempDir* plan_dir_;
};
TempDir* Interrupted::plan_dir_ = nullptr;

TEST_F(Interrupted, AtEveryStageOneLineNoStagingAndTheEarlierOutputsWhole) {
  struct Case {
    const char* line;
    int sig;
    bool database_complete;  // whether the database is complete at that stage
  };
  const Case cases[] = {
      {"\talimentazione tavola TPL_FERMATE", SIGINT, false},
      {"\talimentazione tavole TPL_PERCORSI", SIGTERM, false},
      {"\talimentazione tavola TPL_GIORNI", SIGHUP, false},
      {"\tgenerazione QV_PROTO.TXT", SIGINT, true},
      {"\tgenerazione stop_times.txt", SIGTERM, true},
      {"\tgenerazione archivio", SIGINT, true},
  };
  const std::string names[] = {"SIGINT", "SIGTERM", "SIGHUP"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    const std::string db = dir.file("p.sqlite");
    const std::vector<std::string> outputs{"-t", dir.file("t"), "-g", dir.file("g.zip"), "--gtfs-url", kUrl,
                                           "-n", dir.file("n.xml"), "-r", dir.file("r.csv")};
    // The earlier outputs: those of the bundled example.
    std::vector<std::string> first{"-x", source_path("examples/valdora-level2.xml"), "-d", db};
    first.insert(first.end(), outputs.begin(), outputs.end());
    ASSERT_EQ(run_vetrix(first).status, 0);
    std::map<std::string, std::string> before = tree(dir.path());
    before.erase("p.sqlite");
    std::vector<std::string> args{"-x", plan(), "-d", db, "--overwrite"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    bool seen = false;
    const Stopped r = interrupt_at(args, c.line, c.sig, seen);
    ASSERT_TRUE(seen) << r.out;
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    const std::string name = c.sig == SIGINT ? names[0] : c.sig == SIGTERM ? names[1] : names[2];
    const std::string left =
        c.database_complete
            ? "il DB '" + db + "' è completo, le esportazioni non terminate restano come prima: rifalle con -d '" + db +
                  "' senza -x"
            : "il DB '" + db + "' è incompleto: rilancia con --overwrite";
    EXPECT_EQ(r.err, "esecuzione interrotta (" + name + "): " + left + "\n");
    EXPECT_EQ(Db(db).integer("PRAGMA user_version"), c.database_complete ? 1 : 0);
    // No staging left; each earlier output as it was, or (an export done
    // before the signal) whole and new; the report always as it was.
    const std::map<std::string, std::string> after = tree(dir.path());
    EXPECT_EQ(hidden_in(after), std::vector<std::string>{});
    EXPECT_EQ(after.at("r.csv"), before.at("r.csv"));
    for (const auto& [path, bytes] : before) {
      ASSERT_TRUE(after.count(path)) << path;
      if (after.at(path) != bytes) {
        EXPECT_TRUE(c.database_complete) << path << " changed";
      }
    }
  }
}

// The exports of a complete database, interrupted: the database keeps its
// bytes, the earlier feed stays, no staging is left.
TEST_F(Interrupted, ExportsOfADatabaseLeaveItAsItWas) {
  TempDir dir;
  const std::string db = dir.file("p.sqlite"), feed = dir.file("g.zip");
  ASSERT_EQ(run_vetrix({"-x", plan(), "-d", db}).status, 0);
  ASSERT_EQ(run_vetrix({"-d", db, "-g", feed, "--gtfs-url", kUrl}).status, 0);
  const std::map<std::string, std::string> before = tree(dir.path());
  bool seen = false;
  const Stopped r = interrupt_at({"-d", db, "-g", feed, "--gtfs-url", kUrl, "-t", dir.file("t")},
                                 "\tgenerazione stop_times.txt", SIGTERM, seen);
  ASSERT_TRUE(seen) << r.out;
  EXPECT_EQ(r.status, 143);
  EXPECT_EQ(r.err, "esecuzione interrotta (SIGTERM): il DB '" + db +
                       "' non è cambiato, le esportazioni non terminate restano come prima\n");
  // The OrxTxt directory, done before the feed, is there whole; the rest as before.
  std::map<std::string, std::string> after = tree(dir.path());
  EXPECT_EQ(hidden_in(after), std::vector<std::string>{});
  EXPECT_TRUE(after.count("t/QV_PROTO.TXT"));
  for (auto it = after.begin(); it != after.end();) it = it->first.rfind("t/", 0) == 0 ? after.erase(it) : std::next(it);
  EXPECT_TRUE(after == before);
}

TEST_F(Interrupted, ACheckLeavesNoTemporaryDatabase) {
  TempDir dir, tmp;
  write_file(dir.file("r.csv"), "");
  for (const char* line : {"\talimentazione tavola TPL_CALENDARIO", "\talimentazione tavola TPL_GIORNI"}) {
    bool seen = false;
    const Stopped r =
        interrupt_at({"--check", "-x", plan(), "-r", dir.file("r.csv")}, line, SIGINT, seen, tmp.path());
    ASSERT_TRUE(seen) << r.out;
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "esecuzione interrotta (SIGINT): controllo non terminato, nessun file lasciato\n");
    // The check's database and its journal are gone from its $TMPDIR.
    EXPECT_EQ(directory_listing(tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"r.csv"});
    EXPECT_EQ(read_file(dir.file("r.csv")), "");
  }
}

// A run that cannot get to its check points (here blocked opening a report
// that is a pipe nobody reads) is ended all the same, shortly after the
// signal, with its one line, and nothing is created.
TEST(InterruptedRun, ThatCannotUnwindIsEndedByTheWatcher) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    const std::string bin = VETRIX_BIN, xml = source_path("examples/valdora-level2.xml"), db = dir.file("o.sqlite"),
                      pipe = dir.file("pipe");
    ::execl(bin.c_str(), bin.c_str(), "-x", xml.c_str(), "-d", db.c_str(), "-r", pipe.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::usleep(1000 * 1000);  // time to reach the open of the pipe
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto waited = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(read_file(dir.file("err")), "esecuzione interrotta (SIGINT): nessun file creato\n");
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"err", "pipe"}));
}

}  // namespace
}  // namespace vetrix::test
