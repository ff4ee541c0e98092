// Shared helpers for the tests: temporary directories, running the real
// binary, a prepared database, and small SQL query helpers.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "db/connection.hpp"

namespace vetrix::test {

// A fresh directory under $TMPDIR, removed with everything in it at scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status (0..255), or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// How the child process runs.
struct RunEnv {
  // Who the child runs as.
  enum class User : std::uint8_t {
    same,          // the user running the tests
    unprivileged,  // user nobody when the tests run as root, so that permissions apply
  };
  User user = User::same;
  long file_size_limit = 0;  // bytes; a write past it fails with EFBIG (0: no limit)
};

// Runs the vetrix binary with the given arguments (no shell involved). An
// unprivileged run executes a copy of the binary placed in a world-readable
// temporary directory, also its working directory: the build tree may lie
// where user nobody cannot enter (a clone under /root). The files it is
// given must be reachable too (see the machine-fault tests' workspace).
RunResult run_vetrix(const std::vector<std::string>& args, const RunEnv& env = {});
// The same with another copy of the vetrix binary.
RunResult run_vetrix_at(const std::string& binary, const std::vector<std::string>& args, const RunEnv& env);

// Runs `fn` in a forked copy of the test process set up as `env` says (the
// file-size limit applies to every file the copy writes, also to what
// `fn` writes through another library), with its standard output and error
// captured; `status` is what `fn` returned (0..255).
RunResult run_in_child(const std::function<int()>& fn, const RunEnv& env);

// The program's own main (app::run_main) run with `args` (the program name
// first) by run_in_child, after `prepare` (which may install a VFS, redirect
// the output...) when given; `after` runs once main has returned.
RunResult run_main_in_child(const std::vector<std::string>& args, const std::function<void()>& prepare = {},
                            const std::function<void()>& after = {});

// Reads a whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The names in a directory, sorted, hidden ones included.
std::vector<std::string> directory_listing(const std::string& dir);

// Splits a CSV text into records of fields (RFC 4180: quoted fields may hold
// commas and doubled quotes; records end with CR LF).
std::vector<std::vector<std::string>> parse_csv(const std::string& text);

// The problem rows of a CSV report (after its byte-order mark and header,
// without the summary rows), each cut to its first eight columns: riga,
// colonna, elemento, chiave, tabella, codice, problema, effetto.
std::vector<std::vector<std::string>> report_rows(const std::string& text);

// Path of a fixture under tests/data, or of a file of the source tree.
std::string fixture(const std::string& name);
std::string source_path(const std::string& relative);

// An open connection, set up as the converter sets up its own; closed at scope exit.
class Db {
 public:
  // Opens `path` (":memory:" for a private in-memory database).
  explicit Db(const std::string& path = ":memory:");
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  operator sqlite3*() const { return db_; }
  // The run context of this connection, as the converter hands it to its
  // stages (the process's diagnostics channel, counters of its own).
  RunContext& context() { return context_; }
  operator RunContext&() { return context_; }

  // Runs the seven setup stages with their output silenced; true when all succeeded.
  bool setup();
  // The database setup() makes, copied from one set up once per test
  // process, with foreign keys on as setup() leaves them: for the tests
  // that set up many databases.
  bool setup_from_template();
  // Loads an XML document given as text through load_xml; returns its result.
  // Standard output and error of the load are kept in `out` / `err`.
  int load(const std::string& xml, std::string* out = nullptr, std::string* err = nullptr, int* level = nullptr);
  // The same from an open stream (closed here), with the reader's long-token
  // length given (see ingest/feed.hpp).
  int load(std::FILE* in, std::size_t long_token, std::string* out = nullptr, std::string* err = nullptr,
           int* level = nullptr);

  // First column of the first row, as integer / text ("NULL" for SQL NULL).
  long long integer(const std::string& sql) const;
  std::string text(const std::string& sql) const;
  // All rows, each column as text ("NULL" for SQL NULL), columns joined by '|'.
  std::vector<std::string> rows(const std::string& sql) const;
  // Runs a statement; fails the test when it does not succeed.
  void exec(const std::string& sql) const;

 private:
  db::Connection connection_;  // the converter's own connection type and settings
  sqlite3* db_ = nullptr;
  progress::Progress progress_;
  RunContext context_{connection_, diag::channel(), progress_};
};

// A test-name-safe form of a case description (letters, digits, '_').
std::string case_name(const std::string& what);

// Names the instances of a parameterized suite after their `what` field.
struct NameFromWhat {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return case_name(info.param.what);
  }
};

// A minimal valid OrxXml document: the root (level "2.0" by default, company
// 1) enclosing `body`.
std::string doc(const std::string& body, const std::string& level = "2.0");

}  // namespace vetrix::test
