// Where the GTFS feed goes: a directory replaced as a whole, or, for a
// ".zip" path, an archive packed from a staging directory beside it and
// renamed onto it when whole.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/archive.hpp"
#include "context/diagnostics.hpp"
#include "export/gtfs/gtfs.hpp"
#include "files/output_file.hpp"

namespace vetrix::exporter {

const std::vector<std::string>& gtfs_feed_files() {
  static const std::vector<std::string> names{"agency.txt",     "stops.txt",    "routes.txt",         "trips.txt",
                                              "stop_times.txt", "calendar.txt", "calendar_dates.txt", "shapes.txt",
                                              "feed_info.txt"};
  return names;
}

namespace {

// The feed staged as a directory or an archive, the writer working inside it.
class GtfsSink : public plan::PlanSink {
 public:
  GtfsSink(RunContext& ctx, const char* path, const GtfsOptions& options)
      : ctx_(ctx), path_(path), options_(options) {}
  const char* name() const override { return diag::text_of(diag::OutputName::gtfs); }

  bool open() override {
    if (!files::is_archive_path(path_.c_str())) {
      directory_ = std::make_unique<files::StagedDirectory>(ctx_.diag, path_, gtfs_feed_files());
      if (!directory_->open()) return false;
      writer_ = gtfs::feed_writer(ctx_, directory_->path().c_str(), options_);
    } else {
      archive_ = std::make_unique<files::StagedArchive>(ctx_.diag, path_, gtfs_feed_files());
      if (!archive_->open()) return false;
      writer_ = gtfs::feed_writer(ctx_, archive_->dir().c_str(), options_);
    }
    return writer_->open();
  }
  bool begin(const plan::Stops& stops) override { return writer_->begin(stops); }
  bool trip(const plan::Trip& trip, const std::vector<plan::StopTime>& stops,
            const plan::TripPlan& planned) override {
    return writer_->trip(trip, stops, planned);
  }
  bool finish() override {
    if (!writer_->finish()) return false;
    if (directory_) return directory_->commit();
    diag::print<diag::Line::packing_archive>(path_.c_str());
    return archive_->commit();
  }

 private:
  RunContext& ctx_;
  const std::string path_;
  const GtfsOptions options_;  // the writer reads it till it is dropped
  std::unique_ptr<files::StagedDirectory> directory_;
  std::unique_ptr<files::StagedArchive> archive_;
  std::unique_ptr<plan::PlanSink> writer_;
};

}  // namespace

std::unique_ptr<plan::PlanSink> gtfs_sink(RunContext& ctx, const char* path, const GtfsOptions& options) {
  return std::make_unique<GtfsSink>(ctx, path, options);
}

bool export_gtfs(RunContext& ctx, const char* path, const GtfsOptions& options) {
  const std::unique_ptr<plan::PlanSink> sink = gtfs_sink(ctx, path, options);
  return plan::run_plan_alone(ctx, *sink);
}

}  // namespace vetrix::exporter
