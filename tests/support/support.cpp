/*
 * Provides temporary directories, child processes with collected output, a prepared SQLite
 * database and CSV readers for the tests. A RunResult comes about in two ways: run_in_child forks
 * and calls a function in the copy, draining its output through pipes, while run_vetrix_at forks
 * and executes a binary whose output goes to files read once it has ended. Both apply the RunEnv
 * through enter_env in the child, before the code under test starts. Db runs setup and loads in
 * the test process itself, under capture. Problems such as a failed pipe or a bad SQL statement
 * are recorded as gtest failures and the helper still returns, so its caller keeps running.
 */
#include "support/support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/run_options.hpp"
#include "ingest/feed.hpp"
#include "ingest/ingest.hpp"
#include "support/capture.hpp"
#include "setup/setup.hpp"

namespace vetrix::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vetrix-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
  // template; path_ then takes the finished name from that buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // An exception leaving a destructor would end the process, so the filesystem calls below report
  // into `ec`, which is not looked at.
  std::error_code ec;
  // Restore permissions a test may have taken away, so the tree can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
  // The walk visits what lies below path_, not path_ itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// stat follows symbolic links: a dangling link counts as absent, a directory as present.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> directory_listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list here, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  // The file system returns names in no particular order; sorting lets a test compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string fixture(const std::string& name) { return std::string(VETRIX_TEST_DATA) + "/" + name; }
std::string source_path(const std::string& relative) { return std::string(VETRIX_SOURCE_DIR) + "/" + relative; }

namespace {

// In a freshly forked child: applies the file-size limit and the user that
// `env` asks for.
void enter_env(const RunEnv& env) {
  if (env.file_size_limit > 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
    // The soft and the hard limit are set together, so an unprivileged child cannot raise its
    // limit again.
    struct rlimit limit = {static_cast<rlim_t>(env.file_size_limit), static_cast<rlim_t>(env.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (env.user == RunEnv::User::unprivileged && ::geteuid() == 0) {
    // The group has to change first: once the user is no longer root, setgid would be refused. If
    // either call fails the child ends with 126 rather than run the code under test as root.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(126);
  }
}

}  // namespace

// `prepare`, main and `after` all run in the forked child, so what they change in memory or
// redirect does not reach the test process.
RunResult run_main_in_child(const std::vector<std::string>& args, const std::function<void()>& prepare,
                            const std::function<void()>& after) {
  return run_in_child(
      [&] {
        if (prepare) prepare();
        // main takes mutable strings, so the arguments are copied. argv points into `copies`,
        // which must not be resized until run_main returns.
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = app::run_main(static_cast<int>(copies.size()), argv.data());
        // What main printed must have left the stdio buffer before `after` runs, in case that
        // inspects the place the output went to.
        std::fflush(stdout);
        if (after) after();
        return status;
      },
      {});
}

RunResult run_in_child(const std::function<int()>& fn, const RunEnv& env) {
  int out[2], err[2];
  RunResult result;
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // Text still in the stdio buffers would be duplicated by fork and flushed by the child into the
  // captured output.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    enter_env(env);
    const int rc = fn();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the test process. It
    // does not flush stdio either, hence the two flushes above. The mask keeps the low eight bits:
    // -1 becomes 255, 256 becomes 0.
    _exit(rc & 255);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes are read as the child writes, so that neither fills up.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // A pipe reports its end only when no write end is left open, which is why the parent has closed
  // its own copies above.
  int open_pipes = 2;
  while (open_pipes > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too, because a pipe whose writer has gone may report nothing else; the read
      // then returns 0 and the pipe is closed. Its fd becomes -1, which poll ignores on later
      // rounds.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // The child is reaped only after both pipes are drained; waiting earlier could hang on a child
  // that is blocked writing to a full pipe.
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult run_vetrix(const std::vector<std::string>& args, const RunEnv& env) {
  return run_vetrix_at(VETRIX_BIN, args, env);
}

RunResult run_vetrix_at(const std::string& built, const std::vector<std::string>& args, const RunEnv& env) {
  // Holds the two output files, and is removed on return, after they have been read into the
  // result.
  TempDir io;
  const std::string out_path = io.file("out"), err_path = io.file("err");
  RunResult result;
  const bool drop_privileges = env.user == RunEnv::User::unprivileged && ::geteuid() == 0;
  std::string binary = built;
  TempDir bin_dir;
  if (drop_privileges) {
    std::error_code ec;
    const std::string copy = bin_dir.file("vetrix");
    std::filesystem::copy_file(binary, copy, ec);
    // mkdtemp creates directories open to their owner alone, so the directory needs the wider mode
    // as much as the copy does.
    if (ec || ::chmod(copy.c_str(), 0755) != 0 || ::chmod(bin_dir.path().c_str(), 0755) != 0) {
      ADD_FAILURE() << "cannot copy " << binary << " to " << copy << ": " << ec.message();
      return result;
    }
    binary = copy;
  }
  // No flush is needed before this fork: the child leaves through execv or _exit, and neither
  // writes out stdio buffers.
  pid_t pid = fork();
  if (pid == 0) {
    // The files are opened before enter_env gives up root, because the other user could not enter
    // `io`. Descriptors already open keep working after the change of user.
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The copy's directory is also the working directory: the test's own may be unreachable.
    if (drop_privileges && ::chdir(bin_dir.path().c_str()) != 0) _exit(126);
    enter_env(env);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    // Reached only when execv has failed; 127 is also what shells report for a command they cannot
    // find.
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

Db::Db(const std::string& path) {
  if (connection_.open(path.c_str()) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path << ": " << connection_.last_error();
  db_ = connection_.get();
}

// The captured standard error shows up only in the failure message.
bool Db::setup() {
  Printed printed;
  const bool ok = capture(printed, [&] {
    return setup::set_up_database(context_);
  });
  if (!ok) ADD_FAILURE() << "setup failed: " << printed.err;
  return ok;
}

bool Db::setup_from_template() {
  // Built by the first call, with a full setup() in memory; later calls pay only for copying its
  // pages.
  static Db* const pristine = [] {
    auto* db = new Db;  // kept for the life of the process
    if (!db->setup()) ADD_FAILURE() << "the template database could not be set up";
    return db;
  }();
  // The destination comes first, and its previous content is overwritten. A step of -1 copies all
  // pages at once, so SQLITE_DONE is the only result that means success.
  sqlite3_backup* copy = sqlite3_backup_init(db_, "main", pristine->get(), "main");
  const bool copied = copy && sqlite3_backup_step(copy, -1) == SQLITE_DONE;
  // Needed after a failed step too: it releases the backup and leaves the step's error in db_,
  // where sqlite3_errmsg finds it below.
  if (copy) sqlite3_backup_finish(copy);
  if (!copied) {
    ADD_FAILURE() << "copying the template database failed: " << sqlite3_errmsg(db_);
    return false;
  }
  // Foreign keys are a setting of the connection, not of the copied pages.
  Printed printed;
  const bool ok = capture(printed, [&] { return setup::enable_foreign_keys(context_); });
  if (!ok) ADD_FAILURE() << "enabling foreign keys failed: " << printed.err;
  return ok;
}

int Db::load(const std::string& xml, std::string* out, std::string* err, int* level) {
  // The stream reads straight from `xml`, which outlives it because the other overload closes it
  // before returning. Mode "rb" means that nothing is written through the cast pointer.
  std::FILE* in = fmemopen(const_cast<char*>(xml.data()), xml.size(), "rb");
  if (xml.empty()) in = std::tmpfile();  // fmemopen refuses an empty buffer
  return load(in, ingest::kLongToken, out, err, level);
}

int Db::load(std::FILE* in, std::size_t long_token, std::string* out, std::string* err, int* level) {
  // load_xml gets a valid pointer even when the caller passes no `level`; the caller sees 0 if the
  // load sets nothing.
  int lvl = 0;
  Printed printed;
  const int rc = capture(printed, [&] { return ingest::load_xml(context_, in, &lvl, nullptr, long_token); });
  std::fclose(in);
  if (out) *out = printed.out;
  if (err) *err = printed.err;
  if (level) *level = lvl;
  return rc;
}

namespace {
// The order of calls matters: the type is asked before sqlite3_column_text may convert the value,
// and the byte count after it, so that it measures the converted text. Passing the length keeps
// embedded zero bytes.
std::string column_text(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return "NULL";
  const unsigned char* t = sqlite3_column_text(s, i);
  return std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, i));
}
}  // namespace

std::vector<std::string> Db::rows(const std::string& sql) const {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  // Only the first statement in `sql` is compiled; text after it is ignored.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) row += (i ? "|" : "") + column_text(s, i);
    out.push_back(row);
  }
  // The loop also ends on an error. Rows read up to then are still returned, with the failure
  // recorded.
  if (rc != SQLITE_DONE) ADD_FAILURE() << "step failed: " << sqlite3_errmsg(db_) << "\n" << sql;
  sqlite3_finalize(s);
  return out;
}

std::string Db::text(const std::string& sql) const {
  auto r = rows(sql);
  if (r.empty()) {
    ADD_FAILURE() << "no row: " << sql;
    return "";
  }
  // rows() joins columns with '|', so the first column is what precedes the first bar. With a
  // single column find() gives npos and the whole row is kept: "7|x" gives "7", "7" stays "7".
  return r[0].substr(0, r[0].find('|'));
}

// Text that does not begin with a number, "NULL" included, gives 0, and "12.7" gives 12.
long long Db::integer(const std::string& sql) const { return std::atoll(text(sql).c_str()); }

void Db::exec(const std::string& sql) const {
  char* msg = nullptr;
  // The string may hold several statements; they run in turn up to the first that fails. SQLite
  // allocates `msg`, so sqlite3_free releases it, and accepts the null left by a success.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) ADD_FAILURE() << msg << "\n" << sql;
  sqlite3_free(msg);
}

std::string case_name(const std::string& what) {
  std::string name;
  // Works byte by byte: "level 2.0" becomes "level_2_0". The cast is needed because isalnum is
  // undefined for negative char values.
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string doc(const std::string& body, const std::string& level) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<OrxXml azienda=\"1\" level=\"" +
         level +
         "\" data=\"14/12/2009\" inizio=\"01/01/2010\" fine=\"31/12/2010\" agente=\"Ufficio Orari\" "
         "tipo=\"ORARIO\" nro=\"42\">\n" +
         body + "\n</OrxXml>\n";
}

std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted field stands for one quote, and both characters are
      // consumed: "a""b" in the text yields a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      fields.push_back(field);
      field.clear();
      records.push_back(fields);
      fields.clear();
      ++i;
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && fields.empty()) << "the report does not end with a whole record";
  return records;
}

std::vector<std::vector<std::string>> report_rows(const std::string& text) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(text.substr(0, bom.size()), bom) << "the report begins without its byte-order mark";
  const auto records = parse_csv(text.substr(text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0));
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].size(), records[0].size()) << "record " << i;
    if (records[i].size() < 8 || records[i][5] == "riepilogo" || records[i][5] == "nessun_problema") continue;
    rows.emplace_back(records[i].begin(), records[i].begin() + 8);
  }
  return rows;
}


}  // namespace vetrix::test
