#include "app/paths.hpp"
#include "context/diagnostics.hpp"
#include "export/output_file.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vetrix::app {

namespace {

// The absolute form of `path` with its parent directory resolved (symbolic
// links, "." and ".."), and a symbolic link at its last name followed to
// the name it points at (which need not exist yet): the file an output
// writes, as SQLite and the exports follow such a link. A parent that does
// not exist is kept as written.
std::string resolve(std::string path) {
  path = exporter::final_name(path);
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

void PathClaims::add(const char* option, const std::string& path, bool directory_itself, const std::string& at) {
  Name n;
  n.option = option;
  n.given = path;
  n.resolved = resolve(at.empty() ? path : at);
  n.directory_itself = directory_itself;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    n.exists = true;
    n.dev = st.st_dev;
    n.ino = st.st_ino;
  }
  names_.push_back(n);
}

void PathClaims::input(const char* option, const std::string& path) { add(option, path, false); }

void PathClaims::file(const char* option, const std::string& path, const std::vector<std::string>& suffixes) {
  add(option, path, false);
  // The names that go with it lie beside the file a link at `path` names.
  const std::string target = exporter::final_name(path);
  for (const std::string& suffix : suffixes) add(option, path + suffix, false, target + suffix);
}

void PathClaims::directory(const char* option, const std::string& path, const std::vector<std::string>& names) {
  add(option, path, true);
  const std::string dir = path.empty() || path.back() == '/' ? path : path + "/";
  for (const std::string& name : names) add(option, dir + name, false);
}

bool PathClaims::check() const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    for (std::size_t j = i + 1; j < names_.size(); ++j) {
      const Name& a = names_[i];
      const Name& b = names_[j];
      if (a.option == b.option) continue;
      // Two directories may be one: each writes only its own names there.
      if (a.directory_itself && b.directory_itself) continue;
      const bool same = a.resolved == b.resolved || (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino);
      if (!same) continue;
      diag::say<diag::Id::same_file>(b.option, a.option, b.given.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace vetrix::app
