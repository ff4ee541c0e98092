// Where the GTFS feed goes: straight into a directory, or, for a ".zip" path,
// into a staging directory beside the archive, packed and renamed onto it.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "export/gtfs.hpp"

namespace vetrix::exporter {

namespace {

constexpr const char* kFeedFiles[] = {"agency.txt",     "stops.txt",    "routes.txt",         "trips.txt",
                                      "stop_times.txt", "calendar.txt", "calendar_dates.txt", "shapes.txt",
                                      "feed_info.txt"};
constexpr const char* kArchiveName = "feed.zip";

bool ends_with_zip(const char* path) {
  const std::size_t n = std::strlen(path);
  return n >= 4 && std::strcmp(path + n - 4, ".zip") == 0;
}

// A directory made beside the archive, removed with whatever it holds.
class StagingDir {
 public:
  ~StagingDir() {
    if (path_.empty()) return;
    for (const char* name : kFeedFiles) ::unlink(file(name).c_str());
    ::unlink(file(kArchiveName).c_str());
    ::rmdir(path_.c_str());
  }
  bool make(const char* beside) {
    std::string pattern = std::string(beside) + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "impossibile creare la directory temporanea per '%s'\n", beside);
      return false;
    }
    path_ = pattern;
    return true;
  }
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscarder>;

void report_zip_error(const std::string& path, zip_error_t* error) {
  std::fprintf(stderr, "impossibile scrivere l'archivio '%s': %s\n", path.c_str(), zip_error_strerror(error));
}

// Packs the feed files of `staging` into staging/feed.zip; false after printing.
bool pack(const StagingDir& staging) {
  const std::string archive_path = staging.file(kArchiveName);
  int code = 0;
  Zip archive(zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    report_zip_error(archive_path, &error);
    zip_error_fini(&error);
    return false;
  }
  for (const char* name : kFeedFiles) {
    zip_source_t* source = zip_source_file(archive.get(), staging.file(name).c_str(), 0, -1);
    if (!source || zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      report_zip_error(archive_path, zip_get_error(archive.get()));
      return false;
    }
  }
  if (zip_close(archive.get()) < 0) {
    report_zip_error(archive_path, zip_get_error(archive.get()));
    return false;
  }
  archive.release();  // zip_close freed it
  return true;
}

}  // namespace

int export_gtfs(sqlite3* db, const char* path, const GtfsOptions& options) {
  if (!ends_with_zip(path)) {
    // One level only, as for the OrxTxt directory.
    ::mkdir(path, 0777);
    return gtfs::write_feed(db, path, options) ? 1 : 0;
  }
  StagingDir staging;
  if (!staging.make(path) || !gtfs::write_feed(db, staging.path().c_str(), options)) return 0;
  std::printf("\tgenerazione archivio %s\n", path);
  if (!pack(staging)) return 0;
  if (std::rename(staging.file(kArchiveName).c_str(), path) != 0) {
    std::fprintf(stderr, "impossibile scrivere l'archivio '%s': %s\n", path, std::strerror(errno));
    return 0;
  }
  return 1;
}

}  // namespace vetrix::exporter
