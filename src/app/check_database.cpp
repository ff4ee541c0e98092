// The temporary database of --check (see check_database.hpp).
#include "app/check_database.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "context/diagnostics.hpp"
#include "context/interrupt.hpp"
#include "context/reasons.hpp"
#include "files/output_file.hpp"

namespace vetrix::app {

namespace {

// The journal names that go with a database file.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};
constexpr const char kCheckPrefix[] = "vetrix-check-";

// Removes what killed checks left in `dir`: databases no live check holds
// locked, and journals without their database.
void remove_dead_checks(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, kCheckPrefix, sizeof kCheckPrefix - 1) == 0) names.push_back(e->d_name);
  ::closedir(d);
  const std::size_t base = sizeof kCheckPrefix - 1 + 6;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (name.size() == base) {
      const int held = files::claim_leftover(path);
      if (held < 0) continue;  // a live check's
      for (const char* suffix : kJournalSuffixes) std::remove((path + suffix).c_str());
      std::remove(path.c_str());
      ::close(held);
      continue;
    }
    for (const char* suffix : kJournalSuffixes) {
      struct stat st;
      if (name.size() == base + std::strlen(suffix) && name.compare(base, std::string::npos, suffix) == 0 &&
          ::lstat((dir + "/" + name.substr(0, base)).c_str(), &st) != 0 && errno == ENOENT &&
          ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        std::remove(path.c_str());
    }
  }
}

}  // namespace

bool TemporaryDatabase::create(diag::Channel& diag) {
  const char* dir = std::getenv("TMPDIR");
  dir_ = dir && *dir ? dir : "/tmp";
  remove_dead_checks(dir_);
  path_ = dir_ + "/" + kCheckPrefix + "XXXXXX";
  lock_ = files::create_locked(path_);
  if (lock_ < 0) {
    diag.say<diag::Id::cannot_open_because>(path_.c_str(), diag::reason(errno).c_str());
    path_.clear();
    return false;
  }
  // Removed by the watcher too, should an interrupted run not get to it.
  interrupt::hold(path_);
  for (const char* suffix : kJournalSuffixes) interrupt::hold(path_ + suffix);
  return true;
}

TemporaryDatabase::~TemporaryDatabase() {
  if (lock_ >= 0) ::close(lock_);
  if (path_.empty()) return;
  // The journals first: a kill in between leaves the database, which the
  // next check finds unlocked.
  for (const char* suffix : kJournalSuffixes) {
    std::remove((path_ + suffix).c_str());
    interrupt::release(path_ + suffix);
  }
  std::remove(path_.c_str());
  interrupt::release(path_);
}

int TemporaryDatabase::take_lock() {
  const int fd = lock_;
  lock_ = -1;
  return fd;
}

}  // namespace vetrix::app
