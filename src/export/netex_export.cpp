// Where the NeTEx document goes: a file written whole through OutputFile, or,
// for a ".zip" path (any letter case), a scratch file packed into an archive
// written under a temporary name and renamed onto the path when whole.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "db/db.hpp"
#include "export/netex.hpp"
#include "export/output_file.hpp"

namespace vetrix::exporter {

namespace netex {

ScratchFile::~ScratchFile() {
  if (file_) std::fclose(file_);
}

bool ScratchFile::open(const std::string& beside) {
  path_ = name_.reserve(beside);
  if (path_.empty()) return false;
  file_ = std::fopen(path_.c_str(), "w+b");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool ScratchFile::write(std::string_view bytes) {
  if (!file_ || failed_) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  return !failed_;
}

bool ScratchFile::finish() {
  if (!file_ || failed_) return false;
  failed_ = std::fflush(file_) != 0 || std::ferror(file_);
  return !failed_;
}

bool ScratchFile::copy_to(Sink& out) {
  if (!file_ || failed_ || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  std::string chunk(1 << 20, '\0');
  for (;;) {
    const std::size_t n = std::fread(&chunk[0], 1, chunk.size(), file_);
    if (n > 0 && !out.write(std::string_view(chunk.data(), n))) return false;
    if (n < chunk.size()) return !std::ferror(file_);
  }
}

}  // namespace netex

namespace {

bool ends_with_zip(const char* path) {
  const std::size_t n = std::strlen(path);
  return n >= 4 && strcasecmp(path + n - 4, ".zip") == 0;
}

// The document's name inside the archive: the archive's own, ending in .xml.
std::string entry_name(const char* path) {
  std::string name = path;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return name.substr(0, name.size() - 4) + ".xml";
}

class FileSink : public netex::Sink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  bool write(std::string_view bytes) override { return file_.write(bytes); }

 private:
  OutputFile& file_;
};

struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscarder>;

void report_zip_error(const char* path, zip_error_t* error) {
  std::fprintf(stderr, "impossibile scrivere l'archivio '%s': %s\n", path, zip_error_strerror(error));
}

// Packs the document `xml` as `entry` into a new archive at `temp`, synced;
// false after printing (with the final `path`).
bool pack(const std::string& xml, const std::string& entry, const std::string& temp, const char* path) {
  int code = 0;
  Zip archive(zip_open(temp.c_str(), ZIP_TRUNCATE, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    report_zip_error(path, &error);
    zip_error_fini(&error);
    return false;
  }
  zip_source_t* source = zip_source_file(archive.get(), xml.c_str(), 0, -1);
  if (!source || zip_file_add(archive.get(), entry.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    if (source) zip_source_free(source);
    report_zip_error(path, zip_get_error(archive.get()));
    return false;
  }
  if (zip_close(archive.get()) < 0) {
    report_zip_error(path, zip_get_error(archive.get()));
    return false;
  }
  archive.release();  // zip_close freed it
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) std::fprintf(stderr, "impossibile scrivere l'archivio '%s': %s\n", path, std::strerror(errno));
  return synced;
}

// True when the run that made the database completed (user_version 1).
bool database_complete(sqlite3* db) {
  db::Statement mark;
  long long version = 0;
  if (!mark.prepare(db, "PRAGMA user_version") || !mark.each_row([&](const db::Row& row) {
        version = row.integer(0);
        return false;
      }))
    return false;
  return version == 1;
}

}  // namespace

int export_netex(sqlite3* db, const char* path) {
  if (!database_complete(db)) {
    std::fprintf(stderr, "NeTEx: il DB non è completo, documento '%s' non scritto\n", path);
    return 0;
  }
  std::printf("\tgenerazione %s\n", path);
  if (!ends_with_zip(path)) {
    OutputFile file;
    if (!file.open(path)) {
      std::fprintf(stderr, "impossibile aprire '%s'\n", path);
      return 0;
    }
    FileSink sink(file);
    if (!netex::write_document(db, sink, path)) return 0;
    if (!file.commit()) {
      std::fprintf(stderr, "impossibile scrivere '%s'\n", path);
      return 0;
    }
    return 1;
  }
  netex::ScratchFile xml;
  if (!xml.open(path)) {
    std::fprintf(stderr, "impossibile aprire '%s'\n", path);
    return 0;
  }
  // The packed archive is synced; the document inside it need not be.
  if (!netex::write_document(db, xml, path)) return 0;
  if (!xml.finish()) {
    std::fprintf(stderr, "impossibile scrivere '%s'\n", path);
    return 0;
  }
  std::printf("\tgenerazione archivio %s\n", path);
  PendingFiles archive;
  const std::string temp = archive.reserve(path);
  if (temp.empty()) {
    std::fprintf(stderr, "impossibile aprire '%s'\n", path);
    return 0;
  }
  if (!pack(xml.path(), entry_name(path), temp, path)) return 0;
  // Renamed onto the path; `archive` then finds nothing left to remove.
  PendingFiles done;
  done.add(temp, path);
  std::string failed;
  if (!done.commit(failed)) {
    std::fprintf(stderr, "impossibile scrivere l'archivio '%s': %s\n", path, std::strerror(errno));
    return 0;
  }
  return 1;
}

}  // namespace vetrix::exporter
