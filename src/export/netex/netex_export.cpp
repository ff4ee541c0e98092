// Where the NeTEx document goes: a file written whole through OutputFile, or,
// for a ".zip" path (any letter case), the same file staged and packed by
// StagedArchive, which renames the archive onto the path when whole.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/db.hpp"
#include "context/diagnostics.hpp"
#include "files/archive.hpp"
#include "export/netex/netex.hpp"
#include "files/output_file.hpp"

namespace vetrix::exporter {

namespace netex {

ScratchFile::~ScratchFile() {
  if (file_) std::fclose(file_);
}

bool ScratchFile::open(const std::string& beside) {
  path_ = name_.reserve(beside);
  if (path_.empty()) return false;
  // The reserved file is empty: opened without truncating it, which would
  // make the file system write it to the disk when it is closed.
  file_ = std::fopen(path_.c_str(), "r+b");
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

// The document's name inside the archive: the archive's own, ending in .xml.
std::string entry_name(const char* path) {
  std::string name = path;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return name.substr(0, name.size() - 4) + ".xml";
}

// The document is large: every few megabytes what the file holds is sent on
// to the disk, so that the final sync does not wait for all of it.
class FileSink : public netex::Sink {
 public:
  explicit FileSink(files::OutputFile& file) : file_(file) {}
  bool write(std::string_view bytes) override {
    since_behind_ += bytes.size();
    if (since_behind_ >= kWriteBehindBytes) {
      file_.write_behind();
      since_behind_ = 0;
    }
    if (!file_.write(bytes)) failed_ = true;
    return !failed_;
  }
  // True once the file refused bytes (a full disk, an I/O error).
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
  static constexpr std::size_t kWriteBehindBytes = 16 << 20;
  files::OutputFile& file_;
  std::size_t since_behind_ = 0;
};

// True when the run that made the database completed (user_version 1).
bool database_complete(const db::Connection& db) {
  db::Statement mark;
  long long version = 0;
  if (!db.prepare(mark, "PRAGMA user_version") || !mark.each_row([&](const db::Row& row) {
        version = row.integer(0);
        return false;
      }))
    return false;
  return version == 1;
}

// The document written through OutputFile, inside a staged archive for a
// ".zip" path, the writer working on it.
class NetexSink : public plan::PlanSink {
 public:
  NetexSink(RunContext& ctx, const char* path, std::vector<netex::LeftOut>* left_out)
      : ctx_(ctx), path_(path), left_out_(left_out) {}
  const char* name() const override { return diag::text_of(diag::OutputName::netex); }

  bool open() override {
    if (!database_complete(ctx_.connection)) {
      ctx_.diag.say<diag::Id::netex_incomplete_database>(path_.c_str());
      return false;
    }
    diag::print<diag::Line::writing_file>(path_.c_str());
    file_path_ = path_;
    if (files::is_archive_path(path_)) {
      const std::string entry = entry_name(path_.c_str());
      archive_ = std::make_unique<files::StagedArchive>(ctx_.diag, path_, std::vector<std::string>{entry});
      if (!archive_->open()) return false;
      file_path_ = archive_->dir() + "/" + entry;
    }
    if (!file_.open(file_path_)) {
      ctx_.diag.say<diag::Id::cannot_open>(files::shown(file_path_).c_str());
      return false;
    }
    writer_ = netex::document_writer(ctx_, sink_, file_path_.c_str(), left_out_);
    return writer_->open();
  }
  bool begin(const plan::Stops& stops) override { return writer_->begin(stops); }
  bool trip(const plan::Trip& trip, const std::vector<plan::StopTime>& stops,
            const plan::TripPlan& planned) override {
    return writer_->trip(trip, stops, planned);
  }
  bool finish() override {
    // The writer's scratch files go before the document is put in place. A
    // write failure is said once, naming the path the user gave (an
    // archive's by the archive's path), never the staging's.
    const unsigned long said = ctx_.diag.said(diag::Id::cannot_write);
    const bool written = writer_->finish();
    writer_.reset();
    if (!written || !file_.commit()) {
      if ((written || sink_.failed()) && ctx_.diag.said(diag::Id::cannot_write) == said)
        ctx_.diag.say<diag::Id::cannot_write>(files::shown(file_path_).c_str());
      return false;
    }
    if (!archive_) return true;
    diag::print<diag::Line::packing_archive>(path_.c_str());
    return archive_->commit();
  }

 private:
  RunContext& ctx_;
  const std::string path_;
  std::vector<netex::LeftOut>* left_out_;
  std::unique_ptr<files::StagedArchive> archive_;  // dropped after the file
  std::string file_path_;
  files::OutputFile file_;
  FileSink sink_{file_};
  std::unique_ptr<plan::PlanSink> writer_;
};

}  // namespace

std::unique_ptr<plan::PlanSink> netex_sink(RunContext& ctx, const char* path,
                                           std::vector<netex::LeftOut>* left_out) {
  return std::make_unique<NetexSink>(ctx, path, left_out);
}

bool export_netex(RunContext& ctx, const char* path, std::vector<netex::LeftOut>* left_out) {
  const std::unique_ptr<plan::PlanSink> sink = netex_sink(ctx, path, left_out);
  return plan::run_plan_alone(ctx, *sink);
}

}  // namespace vetrix::exporter
