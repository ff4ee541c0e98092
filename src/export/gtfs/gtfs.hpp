// The GTFS static feed of the service plan: a directory of CSV files, or a
// ZIP archive of them when the path ends in ".zip".
#pragma once

#include "context/context.hpp"

#include <memory>
#include <string>
#include <vector>

#include "export/plan_pass.hpp"

namespace vetrix::exporter {

struct GtfsOptions {
  const char* url = nullptr;  // agency_url and feed_publisher_url
  int route_type = 3;         // route_type of every route (3 = bus)
};

// The names of the feed's files, in the order they are written.
const std::vector<std::string>& gtfs_feed_files();

// The feed at `path` as a writer of the plan pass (plan_pass.hpp), saying
// what fails on `ctx`. A directory is replaced as a whole, an archive is
// written beside `path` and renamed onto it only when whole: after a
// failure the earlier feed stays as it was. It keeps a copy of `options`.
std::unique_ptr<plan::PlanSink> gtfs_sink(RunContext& ctx, const char* path, const GtfsOptions& options);

// Writes the feed at `path` in a pass of its own. Returns true when it is
// complete, false after saying what failed.
[[nodiscard]] bool export_gtfs(RunContext& ctx, const char* path, const GtfsOptions& options);

namespace gtfs {
// The writer of the nine files into the existing directory `dir`.
std::unique_ptr<plan::PlanSink> feed_writer(RunContext& ctx, const char* dir, const GtfsOptions& options);
}  // namespace gtfs

}  // namespace vetrix::exporter
