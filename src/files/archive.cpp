// ZIP archives written whole (see archive.hpp).
#include "files/archive.hpp"
#include "context/interrupt.hpp"
#include "context/progress.hpp"
#include "context/diagnostics.hpp"
#include "files/file_kind.hpp"
#include "files/zip.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vetrix::files {

namespace {

// The packed archive inside the staging directory; libzip writes it under a
// temporary name of its own beside it ("feed.zip.XXXXXX") and renames it.
constexpr const char* kPacked = "archive.zip";

void report_zip_error(diag::Channel& diag, const std::string& path, const char* reason) {
  diag.say<diag::Id::cannot_write_archive>(path.c_str(), reason);
}

bool sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

bool is_archive_path(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".zip") == 0;
}

bool may_replace_archive(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && (st.st_size == 0 || begins_like_zip(path));
}

StagedArchive::StagedArchive(diag::Channel& diag, std::string archive_path, std::vector<std::string> members)
    : diag_(diag), path_(std::move(archive_path)), target_(final_name(path_)), members_(std::move(members)) {}

StagedArchive::~StagedArchive() {
  shown_.reset();
  if (dir_.empty()) return;
  // Let go first, so that the removal below finds it nobody's.
  if (lock_ >= 0) ::close(lock_);
  std::vector<std::string> own = members_;
  own.push_back(kPacked);
  remove_leftovers(target_, own);
  interrupt::release(dir_);
}

bool StagedArchive::open() {
  std::vector<std::string> own = members_;
  own.push_back(kPacked);
  remove_leftovers(target_, own);
  std::string pattern = staging_template(target_);
  lock_ = create_staging_directory(pattern);
  if (lock_ < 0) {
    report_zip_error(diag_, path_, std::strerror(errno));
    return false;
  }
  dir_ = pattern;
  interrupt::hold(dir_);
  shown_ = std::make_unique<Shown>(dir_, path_);
  return true;
}

bool StagedArchive::commit() {
  const std::string packed = dir_ + "/" + kPacked;
  int code = 0;
  Zip archive(zip_open(packed.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    report_zip_error(diag_, path_, zip_error_strerror(&error));
    zip_error_fini(&error);
    return false;
  }
  // Packing a large feed takes seconds: the status line says so, and an
  // interrupted run stops it.
  zip_register_cancel_callback_with_state(
      archive.get(), [](zip_t*, void*) { return interrupt::requested() != 0 ? 1 : 0; }, nullptr, nullptr);
  zip_register_progress_callback_with_state(
      archive.get(), 0.001, [](zip_t*, double, void*) { progress::tick(); }, nullptr, nullptr);
  for (const std::string& name : members_) {
    zip_source_t* source = zip_source_file(archive.get(), (dir_ + "/" + name).c_str(), 0, -1);
    if (!source || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      report_zip_error(diag_, path_, zip_strerror(archive.get()));
      return false;
    }
  }
  const progress::Step packing(diag::format<diag::Id::label_packing>(path_.c_str()));
  if (zip_close(archive.get()) < 0) {
    report_zip_error(diag_, path_, zip_strerror(archive.get()));
    return false;
  }
  archive.release();  // zip_close freed it
  // libzip closes its file unsynced: the archive reaches the disk before its
  // name does.
  if (!sync_file(packed)) {
    report_zip_error(diag_, path_, std::strerror(errno));
    return false;
  }
  if (std::rename(packed.c_str(), target_.c_str()) != 0) {
    report_zip_error(diag_, path_, std::strerror(errno));
    return false;
  }
  sync_directory(directory_of(target_));
  return true;
}

}  // namespace vetrix::files
