// Files of the OrxTxt directory written whole or not at all (see
// output_file.hpp).
#include "files/output_file.hpp"
#include "context/diagnostics.hpp"
#include "context/interrupt.hpp"
#include "context/write_all.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace vetrix::files {

namespace {

// The process's umask, read once when the program starts, before any
// thread: reading it means setting it, and an export beside others would
// create its files under the mask set meanwhile. The program never changes it.
mode_t read_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
const mode_t kUmask = read_umask();

// The permissions a file created by fopen would get: rw for everyone, less
// the process's umask (mkstemp itself creates its files private).
mode_t default_file_mode() { return 0666 & ~kUmask; }

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hidden prefix of the staging names of `name`: ".<name>.", so that the
// six characters mkstemp adds and the four of a directory stepping aside
// ("-old") still fit in one name. A longer name keeps its start and ends in
// a hash of the whole name ("~" and 16 hexadecimal digits): two names that
// share a long start keep staging names of their own.
std::string staging_prefix(const std::string& name) {
  constexpr std::size_t kRoom = NAME_MAX - 2 - 6 - 4;
  if (name.size() <= kRoom) return "." + name + ".";
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return "." + name.substr(0, kRoom - 17) + "~" + digits + ".";
}

bool is_staging_name(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// A name the export writes, or a temporary name of one: ".NAME.XXXXXX" of
// an output file, ".STEM.XXXXXX…" of a shapefile's files (STEM the name up
// to its first dot), "NAME.XXXXXX" of libzip's archive.
bool belongs_to(const std::string& name, const std::vector<std::string>& own) {
  for (const std::string& o : own) {
    if (name == o || is_staging_name(name, staging_prefix(o)) || is_staging_name(name, o + ".")) return true;
    const std::string stem = staging_prefix(o.substr(0, o.find('.')));
    if (name.size() >= stem.size() + 6 && name.compare(0, stem.size(), stem) == 0) return true;
  }
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  ::closedir(d);
  return names;
}

// Empties a staging directory `dir` of the target `target` and removes it:
// the export's own names go; any other entry goes back into the target when
// the target lacks that name, or goes when the target holds the same file.
void clear_staging(const std::string& dir, const std::string& target, const std::vector<std::string>& own) {
  for (const std::string& name : entries_of(dir)) {
    const std::string inside = dir + "/" + name;
    if (belongs_to(name, own)) {
      ::unlink(inside.c_str());
      continue;
    }
    struct stat here, there;
    if (::lstat(inside.c_str(), &here) != 0) continue;
    const std::string back = target + "/" + name;
    if (::lstat(back.c_str(), &there) != 0) {
      if (errno == ENOENT && is_directory(target)) ::rename(inside.c_str(), back.c_str());
    } else if (same_file(here, there) && !S_ISDIR(here.st_mode)) {
      ::unlink(inside.c_str());
    }
  }
  ::rmdir(dir.c_str());
}

// Staging directories registered by Shown: (staged, shown as), each with
// the Shown that registered it. Exports side by side register and drop
// theirs from their own threads, in any order: the list is read and changed
// under its lock.
struct ShownName {
  const Shown* owner;
  std::string staged, as;
};
std::vector<ShownName>& shown_names() {
  static std::vector<ShownName> names;
  return names;
}
std::mutex& shown_names_lock() {
  static std::mutex lock;
  return lock;
}

// True when `path` still names the file open at `fd`.
bool still_named(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named);
}

// Takes the lock that marks the staging `path` (open at `fd`) as alive, and
// makes sure the name is still its own: a later run's cleanup removes only a
// staging it can lock, while holding the lock, so a name taken away before
// the lock was had is made anew. False when the name is gone.
bool hold_staging(int fd, const std::string& path) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return still_named(fd, path);
}

}  // namespace

namespace {

// Makes a unique name from `pattern` with `make` (which returns a
// descriptor of what it made, -1 when it cannot, or kGone when what it made
// was taken away before it could be opened) and locks it as a live staging.
constexpr int kGone = -2;

template <typename Make>
int make_locked(std::string& pattern, Make make) {
  const std::string blank = pattern;
  for (int attempt = 0; attempt < 8; ++attempt) {
    pattern = blank;
    const int fd = make(pattern);
    if (fd == kGone) continue;
    if (fd < 0) return -1;
    if (hold_staging(fd, pattern)) return fd;
    ::close(fd);  // a cleanup took the name first: made anew
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int create_locked(std::string& pattern) {
  return make_locked(pattern, [](std::string& name) { return ::mkostemp(name.data(), O_CLOEXEC); });
}

int create_staging_directory(std::string& pattern) {
  return make_locked(pattern, [](std::string& name) {
    if (!::mkdtemp(name.data())) return -1;
    // Made and not yet locked, it may be removed by another run's cleanup
    // as a leftover before it is opened.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 && errno == ENOENT ? kGone : fd;
  });
}

int claim_leftover(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, path)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {

// Creates a unique temporary file for `final_path`, locked as a live
// staging; returns its descriptor (or -1) and sets `temp` to its name.
int create_temp(const std::string& final_path, std::string& temp) {
  temp = staging_template(final_path);
  const int fd = create_locked(temp);
  if (fd < 0) {
    temp.clear();
    return -1;
  }
  ::fchmod(fd, default_file_mode());
  interrupt::hold(temp);
  return fd;
}

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string staging_template(const std::string& final_path) {
  const std::size_t slash = final_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  return dir + staging_prefix(base_name(final_path)) + "XXXXXX";
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string shown(const std::string& path) {
  const std::lock_guard<std::mutex> hold(shown_names_lock());
  for (const ShownName& n : shown_names())
    if (path.compare(0, n.staged.size(), n.staged) == 0 &&
        (path.size() == n.staged.size() || path[n.staged.size()] == '/'))
      return n.as + path.substr(n.staged.size());
  return path;
}

Shown::Shown(std::string staged, std::string as) {
  const std::lock_guard<std::mutex> hold(shown_names_lock());
  shown_names().push_back({this, std::move(staged), std::move(as)});
}
Shown::~Shown() {
  const std::lock_guard<std::mutex> hold(shown_names_lock());
  std::vector<ShownName>& names = shown_names();
  names.erase(std::find_if(names.begin(), names.end(), [&](const ShownName& n) { return n.owner == this; }));
}

void remove_leftovers(const std::string& final_path, const std::vector<std::string>& own) {
  const std::string dir = directory_of(final_path);
  const std::string prefix = staging_prefix(base_name(final_path));
  for (const std::string& name : entries_of(dir)) {
    if (!is_staging_name(name, prefix)) continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // A symbolic link or a special file is nobody's staging.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    const int held = claim_leftover(path);
    if (held < 0) continue;  // a live run's
    if (S_ISDIR(st.st_mode))
      clear_staging(path, final_path, own);
    else
      ::unlink(path.c_str());
    ::close(held);
  }
}

std::string final_name(const std::string& path) {
  std::string at = path;
  // As the kernel does: a chain of links is followed 40 deep at most.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
    target.resize(static_cast<std::size_t>(n));
    at = target[0] == '/' ? target : (at.find('/') == std::string::npos ? target : directory_of(at) + "/" + target);
  }
  return at;
}

StagedDirectory::StagedDirectory(diag::Channel& diag, std::string target, std::vector<std::string> own)
    : diag_(diag), target_(std::move(target)), own_(std::move(own)) {}

StagedDirectory::~StagedDirectory() {
  if (!staging_.empty()) {
    clear_staging(staging_, target_, own_);
    interrupt::release(staging_);
  }
  if (lock_ >= 0) ::close(lock_);
}

bool StagedDirectory::open() {
  // A symbolic link to a directory: the directory it names is replaced, the
  // link stays.
  struct stat link;
  char resolved[PATH_MAX];
  if (::lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && is_directory(target_) &&
      ::realpath(target_.c_str(), resolved))
    target_ = resolved;
  remove_leftovers(target_, own_);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  // Said as the first file of the set that cannot be opened.
  const std::string first = target_ + "/" + (own_.empty() ? std::string() : own_.front());
  bool blocked = exists && !S_ISDIR(st.st_mode);
  // A directory standing at one of the set's names cannot be replaced.
  for (const std::string& name : own_)
    if (!blocked && exists && is_directory(target_ + "/" + name)) {
      diag_.say<diag::Id::cannot_open>((target_ + "/" + name).c_str());
      return false;
    }
  std::string pattern = staging_template(target_);
  if (!blocked) lock_ = create_staging_directory(pattern);
  const bool made = lock_ >= 0;
  if (!blocked && !made && (errno == EACCES || errno == EPERM || errno == EROFS) && exists &&
      ::access(target_.c_str(), W_OK) == 0) {
    // A directory we may write in, whose parent takes no staging: its files
    // are replaced one by one, each whole (see README).
    where_ = target_;
    return true;
  }
  if (!made) {
    diag_.say<diag::Id::cannot_open>(first.c_str());
    return false;
  }
  staging_ = where_ = pattern;
  interrupt::hold(staging_);
  // The new directory takes the old one's permissions (a new one those of
  // mkdir), not mkdtemp's private ones.
  ::chmod(staging_.c_str(), exists ? (st.st_mode & 07777) : (0777 & ~kUmask));
  if (exists && (::chown(staging_.c_str(), st.st_uid, st.st_gid) != 0)) {
    // Only root may give the directory away; as its owner nothing changes.
  }
  shown_ = std::make_unique<Shown>(staging_, target_);
  return true;
}

bool StagedDirectory::is_own(const std::string& name) const { return belongs_to(name, own_); }

bool StagedDirectory::commit() {
  if (staging_.empty()) return where_ == target_;  // written in place
  const auto fail = [&](const char* why) {
    diag_.say<diag::Id::cannot_write_because>(target_.c_str(), why);
    return false;
  };
  // The entries the export does not write come along: files as hard links
  // (the same file, also for a program holding it open), subdirectories
  // moved just before the exchange and moved back when it fails.
  std::vector<std::string> moved;
  if (is_directory(target_)) {
    for (const std::string& name : entries_of(target_)) {
      if (is_own(name)) continue;
      const std::string from = target_ + "/" + name, to = staging_ + "/" + name;
      struct stat st;
      if (::lstat(from.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        moved.push_back(name);
      else if (::link(from.c_str(), to.c_str()) != 0)
        return fail(std::strerror(errno));
    }
  }
  sync_directory(staging_);
  for (const std::string& name : moved)
    ::rename((target_ + "/" + name).c_str(), (staging_ + "/" + name).c_str());
  const bool existed = is_directory(target_);
  int rc = existed ? ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE)
                   : ::rename(staging_.c_str(), target_.c_str());
  if (rc != 0 && existed && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the exchange: the old directory steps aside
    // under the staging name (the target is absent for that moment only).
    const std::string aside = staging_ + "-old";
    rc = ::rename(target_.c_str(), aside.c_str());
    if (rc == 0 && (rc = ::rename(staging_.c_str(), target_.c_str())) == 0) {
      ::rename(aside.c_str(), staging_.c_str());
    } else if (rc != 0 && is_directory(aside)) {
      ::rename(aside.c_str(), target_.c_str());
    }
  }
  if (rc != 0) {
    const int err = errno;
    for (const std::string& name : moved)
      ::rename((staging_ + "/" + name).c_str(), (target_ + "/" + name).c_str());
    return fail(std::strerror(err));
  }
  sync_directory(directory_of(target_));
  shown_.reset();
  // The staging name now holds the old set, or nothing (a new target).
  if (existed) clear_staging(staging_, target_, own_);
  interrupt::release(staging_);
  staging_.clear();
  return true;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool close_synced(std::FILE*& file) {
  if (!file) return true;
  bool ok = std::fflush(file) == 0 && !std::ferror(file);
  if (ok) ok = ::fsync(::fileno(file)) == 0;
  if (std::fclose(file) != 0) ok = false;
  file = nullptr;
  return ok;
}

PendingFiles::~PendingFiles() {
  for (const Entry& e : entries_) {
    ::unlink(e.temp.c_str());
    interrupt::release(e.temp);
    if (e.lock >= 0) ::close(e.lock);
  }
}

std::string PendingFiles::reserve(const std::string& final_path) {
  std::string temp;
  const int fd = create_temp(final_path, temp);
  if (fd < 0) return "";
  // The descriptor keeps the staging's lock until the file is removed.
  entries_.push_back({temp, "", fd, true});
  return temp;
}

void PendingFiles::add(const std::string& temp_path, const std::string& final_path, int lock) {
  entries_.push_back({temp_path, final_path, lock, false});
}

void PendingFiles::add_scratch(const std::string& temp_path) { entries_.push_back({temp_path, "", -1, true}); }

bool PendingFiles::commit(std::string& failed_path) {
  while (!entries_.empty()) {
    const Entry& e = entries_.front();
    if (e.scratch) {
      ::unlink(e.temp.c_str());
    } else if (e.final_path.empty() || ::rename(e.temp.c_str(), e.final_path.c_str()) != 0) {
      // An empty final name is no place to put the file: the commit fails.
      failed_path = e.final_path;
      return false;  // the destructor removes this and the remaining ones
    } else {
      sync_directory(directory_of(e.final_path));
    }
    // The file has its name, or none: its staging lock is let go.
    interrupt::release(e.temp);
    if (e.lock >= 0) ::close(e.lock);
    entries_.erase(entries_.begin());
  }
  return true;
}

void PendingFiles::take(PendingFiles& other) {
  entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
  other.entries_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::open(const std::string& path) {
  path_ = path;
  // Through a symbolic link the file it names is written; the link stays.
  const std::string target = final_name(path);
  if (is_directory(target)) return false;
  remove_leftovers(target, {});
  fd_ = create_temp(target, temp_);
  if (fd_ < 0) return false;
  pending_.add(temp_, target);
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::open_in_place(const std::string& path) {
  path_ = path;
  in_place_ = true;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return false;
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::drain() {
  // An interrupted run writes no more: the file is dropped with its staging.
  if (interrupt::requested()) failed_ = true;
  if (!failed_ && !write_all(fd_, buffer_.data(), buffer_.size())) failed_ = true;
  written_ += static_cast<long long>(buffer_.size());
  buffer_.clear();
  return !failed_;
}

void OutputFile::write_behind() {
  if (fd_ < 0 || failed_ || written_ == behind_) return;
  // Only a hint: a file that takes none (a pipe) is synced or not at the end.
  ::sync_file_range(fd_, behind_, written_ - behind_, SYNC_FILE_RANGE_WRITE);
  behind_ = written_;
}

bool OutputFile::finish(PendingFiles& into) {
  // A pipe or a terminal cannot be synced (EINVAL): what was written is all.
  bool ok = drain() && (::fsync(fd_) == 0 || (in_place_ && errno == EINVAL));
  // A copy of the descriptor keeps the staging's lock until the rename.
  const int lock = in_place_ || !ok ? -1 : ::dup(fd_);
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok) {
    pending_.hold(lock);
    into.take(pending_);
  } else if (lock >= 0) {
    ::close(lock);
  }
  return ok;
}

bool OutputFile::commit() {
  PendingFiles done;
  std::string failed;
  return finish(done) && done.commit(failed);
}

}  // namespace vetrix::files
