// Where the GTFS feed goes: a directory replaced as a whole, or, for a
// ".zip" path, an archive packed from a staging directory beside it and
// renamed onto it when whole.
#include <cstdio>
#include <string>
#include <vector>

#include "files/archive.hpp"
#include "context/diagnostics.hpp"
#include "export/gtfs.hpp"
#include "files/output_file.hpp"

namespace vetrix::exporter {

const std::vector<std::string>& gtfs_feed_files() {
  static const std::vector<std::string> names{"agency.txt",     "stops.txt",    "routes.txt",         "trips.txt",
                                              "stop_times.txt", "calendar.txt", "calendar_dates.txt", "shapes.txt",
                                              "feed_info.txt"};
  return names;
}

bool export_gtfs(RunContext& ctx, const char* path, const GtfsOptions& options) {
  if (!files::is_archive_path(path)) {
    files::StagedDirectory feed(ctx.diag, path, gtfs_feed_files());
    return feed.open() && gtfs::write_feed(ctx, feed.path().c_str(), options) && feed.commit();
  }
  files::StagedArchive archive(ctx.diag, path, gtfs_feed_files());
  if (!archive.open() || !gtfs::write_feed(ctx, archive.dir().c_str(), options)) return false;
  diag::print<diag::Line::packing_archive>(path);
  return archive.commit();
}

}  // namespace vetrix::exporter
