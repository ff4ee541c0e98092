// Files of the OrxTxt directory written whole or not at all (see
// output_file.hpp).
#include "export/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vetrix::exporter {

namespace {

// The permissions a file created by fopen would get: rw for everyone, less
// the process's umask (mkstemp itself creates its files private).
mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "<dir>/.<name>.XXXXXX": hidden, beside the final file, unique.
std::string temp_template(const std::string& final_path) {
  const std::size_t slash = final_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  return dir + "." + name + ".XXXXXX";
}

// Creates a unique temporary file for `final_path`; returns its descriptor
// (or -1) and sets `temp` to its name.
int create_temp(const std::string& final_path, std::string& temp) {
  temp = temp_template(final_path);
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    temp.clear();
    return -1;
  }
  ::fchmod(fd, default_file_mode());
  return fd;
}

// Makes the renames in `dir` durable. Some file systems cannot sync a
// directory; the files themselves are already on the disk then.
void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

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

bool OutputFile::drain() {
  if (!failed_ && !write_all(fd_, buffer_.data(), buffer_.size())) failed_ = true;
  buffer_.clear();
  return !failed_;
}

bool OutputFile::finish(PendingFiles& into) {
  bool ok = drain() && ::fsync(fd_) == 0;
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
