#include "files/paths.hpp"
#include "context/diagnostics.hpp"
#include "files/output_file.hpp"

#include <sqlite3.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vetrix::files {

namespace {

// The absolute form of `path` with its parent directory resolved (symbolic
// links, "." and ".."), and a symbolic link at its last name followed to
// the name it points at (which need not exist yet): the file an output
// writes, as SQLite and the exports follow such a link. A parent that does
// not exist is kept as written.
std::string resolve(std::string path) {
  path = final_name(path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") {
    parent = path;
    name.clear();
  }
  char buffer[PATH_MAX];
  if (::realpath(parent.c_str(), buffer)) parent = buffer;
  if (name.empty()) return parent;
  return parent == "/" ? "/" + name : parent + "/" + name;
}

}  // namespace

std::string resolved_path(const std::string& path) { return resolve(path); }

void PathClaims::add(const char* option, const std::string& path, Claim claim, const std::string& at) {
  Name n;
  n.option = option;
  n.given = path;
  n.resolved = resolve(at.empty() ? path : at);
  n.claim = claim;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    n.exists = true;
    n.dev = st.st_dev;
    n.ino = st.st_ino;
  }
  names_.push_back(n);
}

void PathClaims::input(const char* option, const std::string& path) { add(option, path, Claim::name); }

void PathClaims::file(const char* option, const std::string& path, const std::vector<std::string>& suffixes) {
  add(option, path, Claim::name);
  // The names that go with it lie beside the file a link at `path` names.
  const std::string target = final_name(path);
  for (const std::string& suffix : suffixes) add(option, path + suffix, Claim::name, target + suffix);
}

void PathClaims::directory(const char* option, const std::string& path, const std::vector<std::string>& names) {
  add(option, path, Claim::directory);
  const std::string dir = path.empty() || path.back() == '/' ? path : path + "/";
  for (const std::string& name : names) add(option, dir + name, Claim::name);
}

bool PathClaims::check(diag::Channel& diag) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    for (std::size_t j = i + 1; j < names_.size(); ++j) {
      const Name& a = names_[i];
      const Name& b = names_[j];
      if (a.option == b.option) continue;
      // Two directories may be one: each writes only its own names there.
      if (a.claim == Claim::directory && b.claim == Claim::directory) continue;
      const bool same = a.resolved == b.resolved || (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino);
      if (!same) continue;
      diag.say<diag::Id::same_file>(b.option, a.option, b.given.c_str());
      return false;
    }
  }
  return true;
}

namespace {
struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The first column of the first row of `sql`, or -1 when it cannot be read.
long long first_integer(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  long long value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return value;
}
}  // namespace

DatabaseState database_state(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno == ENOENT ? DatabaseState::absent : DatabaseState::other;
  if (!S_ISREG(st.st_mode)) return DatabaseState::other;
  if (st.st_size == 0) return DatabaseState::empty;
  static const char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  char head[sizeof kHeader] = {};
  std::FILE* f = std::fopen(path, "rb");
  const bool sqlite = f && std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0;
  if (f) std::fclose(f);
  if (!sqlite) return DatabaseState::other;
  // Read only, without waiting: a database another program holds is the
  // open's and the run's matter, as before.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  if (rc != SQLITE_OK) return DatabaseState::other;
  const long long objects = first_integer(raw, "SELECT count(*) FROM sqlite_master");
  if (objects < 0) return DatabaseState::other;
  if (objects == 0) return DatabaseState::empty;
  const long long ours = first_integer(
      raw, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('tpl_comunicazione', 'spatial_ref_sys')");
  const long long complete = first_integer(raw, "PRAGMA user_version");
  const long long header = first_integer(raw, "SELECT count(*) FROM sqlite_master WHERE name = 'tpl_comunicazione'");
  if (complete == 1 && header == 1) return DatabaseState::complete;
  if (complete == 0 && ours > 0) return DatabaseState::incomplete;
  return DatabaseState::other;
}

namespace {
// The directory an output's name is made in, as written ("." for a bare name).
std::string parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `dir` takes no new name, or "" when it does.
std::string why_no_place(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0)
    return errno == ENOENT ? diag::format<diag::Id::place_missing>(dir.c_str())
                           : diag::format<diag::Id::place_denied>(dir.c_str());
  if (!S_ISDIR(st.st_mode)) return diag::format<diag::Id::place_not_a_directory>(dir.c_str());
  if (::access(dir.c_str(), W_OK | X_OK) == 0) return "";
  return errno == EROFS ? diag::format<diag::Id::place_read_only>(dir.c_str())
                        : diag::format<diag::Id::place_denied>(dir.c_str());
}
}  // namespace

bool has_a_place(diag::Channel& diag, const char* path, Place kind) {
  struct stat st;
  if (::stat(path, &st) == 0) {
    // A terminal, a pipe, a device: written in place.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
    // An existing directory whose parent takes no staging is written itself.
    if (kind == Place::directory && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0) return true;
  }
  const std::string why = why_no_place(parent_of(path));
  if (why.empty()) return true;
  if (kind == Place::database)
    diag.say<diag::Id::cannot_open_because>(path, why.c_str());
  else
    diag.say<diag::Id::cannot_write_because>(path, why.c_str());
  return false;
}

}  // namespace vetrix::files
