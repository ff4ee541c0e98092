// Files of the OrxTxt directory written whole or not at all (see
// output_file.hpp).
#include "export/output_file.hpp"
#include "context/diagnostics.hpp"
#include "context/write_all.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace vetrix::exporter {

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

// The hidden prefix of the staging names of `name`: ".<name>." cut so that
// the six characters mkstemp adds still fit in one name.
std::string staging_prefix(const std::string& name) {
  constexpr std::size_t kRoom = NAME_MAX - 2 - 6;
  return "." + name.substr(0, std::min(name.size(), kRoom)) + ".";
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

// Creates a unique temporary file for `final_path`; returns its descriptor
// (or -1) and sets `temp` to its name.
int create_temp(const std::string& final_path, std::string& temp) {
  temp = staging_template(final_path);
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    temp.clear();
    return -1;
  }
  ::fchmod(fd, default_file_mode());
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
    if (S_ISDIR(st.st_mode))
      clear_staging(path, final_path, own);
    else
      ::unlink(path.c_str());
  }
}

StagedDirectory::StagedDirectory(std::string target, std::vector<std::string> own)
    : target_(std::move(target)), own_(std::move(own)) {}

StagedDirectory::~StagedDirectory() {
  if (!staging_.empty()) clear_staging(staging_, target_, own_);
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
      diag::say<diag::Id::cannot_open>((target_ + "/" + name).c_str());
      return false;
    }
  std::string pattern = staging_template(target_);
  const bool made = !blocked && ::mkdtemp(pattern.data()) != nullptr;
  if (!blocked && !made && (errno == EACCES || errno == EPERM || errno == EROFS) && exists &&
      ::access(target_.c_str(), W_OK) == 0) {
    // A directory we may write in, whose parent takes no staging: its files
    // are replaced one by one, each whole (see README).
    where_ = target_;
    return true;
  }
  if (!made) {
    diag::say<diag::Id::cannot_open>(first.c_str());
    return false;
  }
  staging_ = where_ = pattern;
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
    diag::say<diag::Id::cannot_write_because>(target_.c_str(), why);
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
  for (const Entry& e : entries_) ::unlink(e.temp.c_str());
}

std::string PendingFiles::reserve(const std::string& final_path) {
  std::string temp;
  const int fd = create_temp(final_path, temp);
  if (fd < 0) return "";
  ::close(fd);
  add_scratch(temp);
  return temp;
}

void PendingFiles::add(const std::string& temp_path, const std::string& final_path) {
  entries_.push_back({temp_path, final_path});
}

bool PendingFiles::commit(std::string& failed_path) {
  while (!entries_.empty()) {
    const Entry& e = entries_.front();
    if (e.final_path.empty()) {
      ::unlink(e.temp.c_str());
      entries_.erase(entries_.begin());
      continue;
    }
    if (::rename(e.temp.c_str(), e.final_path.c_str()) != 0) {
      failed_path = e.final_path;
      return false;  // the destructor removes this and the remaining ones
    }
    sync_directory(directory_of(e.final_path));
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
  if (is_directory(path)) return false;
  fd_ = create_temp(path, temp_);
  if (fd_ < 0) return false;
  pending_.add(temp_, path);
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
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok) into.take(pending_);
  return ok;
}

bool OutputFile::commit() {
  PendingFiles done;
  std::string failed;
  return finish(done) && done.commit(failed);
}

}  // namespace vetrix::exporter
